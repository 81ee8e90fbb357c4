// The page's half of the web platform's calls, defined in web_bridge.js.
// Only the web platform's own files call them.
#pragma once

#include <cstdint>

extern "C" {
// Mounts the browser's storage at directory, loads it, connects the page;
// returns once the page is ready to draw, at once when it is, else after a
// sleep (Asyncify).
void kelvo_page_connect(const char* directory);
// Sleeps until kelvo_page_wake or milliseconds pass (for ever when negative).
void kelvo_page_sleep(double milliseconds);
void kelvo_page_wake();
// The page's clock in milliseconds.
double kelvo_page_now();
// Draws the count cells of changed, or all of them, and the cursor.
void kelvo_page_show(int columns, int rows, const uint16_t* cells, int all, const int* changed,
                     int count, int cursor_shape, int cursor_row, int cursor_column);
void kelvo_page_cursor(int shape, int row, int column);
void kelvo_page_bell();
// Shows or hides the line that offers to start again; while it shows, the
// page calls kelvo_web_restart for a key pressed after it appeared.
void kelvo_page_ended(int shown);
// Adds a line of the screen's text to the page's live region, or the rest
// of the last one when continues is 1.
void kelvo_page_say(const char* text, int length, int continues);
// What the screen at hand reads of the keys (KeysRead's number).
void kelvo_page_keys_read(int keys);
void kelvo_page_key_decoded(const char* text, int length);
// Loads the score folder afresh from the browser's storage. Sleeps (Asyncify).
void kelvo_page_refresh_scores();
// Asks for the lock that every page of the site shares for the score table;
// 1 once it is held (the folder loaded afresh under it), else 0: the page
// wakes the program when it comes.
int kelvo_page_lock_scores();
// Lets the lock go (or the request for it), once what was stored meanwhile
// is in the browser's storage.
void kelvo_page_unlock_scores();
// Writes the score folder back to the browser's storage.
void kelvo_page_store_scores();
void kelvo_page_play();
void kelvo_page_silence();
void kelvo_page_arm_timer(double milliseconds);
void kelvo_page_disarm_timer();
}
