// The least a terminal program does before its first line shows: ncurses
// takes the terminal, one line is drawn, then it waits for a key. The
// start-up measure runs it beside the game, in the same pseudo-terminal,
// as the floor that the game's start is compared with.
#include <curses.h>

#include <clocale>

int main() {
  std::setlocale(LC_ALL, "");
  initscr();
  raw();
  noecho();
  curs_set(0);
  mvaddstr(0, 0, "B R U M A T O L I S");
  refresh();
  getch();
  endwin();
  return 0;
}
