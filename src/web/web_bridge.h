// The page's half of the web platform's calls, defined in web_bridge.js.
// Only the web platform's own files call them.
#pragma once

#include <cstdint>

extern "C" {
// Mounts the browser's storage at directory, loads it, connects the page;
// returns once the page is ready to draw. Sleeps (Asyncify).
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
// Shows or hides the line that offers to start again.
void kelvo_page_ended(int shown);
// Adds a line of the screen's text to the page's live region, or the rest
// of the last one when continues is 1.
void kelvo_page_say(const char* text, int length, int continues);
void kelvo_page_key_decoded(const char* text, int length);
void kelvo_page_store_scores();
void kelvo_page_play();
void kelvo_page_silence();
void kelvo_page_arm_timer(double milliseconds);
void kelvo_page_disarm_timer();
}
