// A test aid: a program that carries the main program's version resource (product "Tessarine", file
// "tessarine.exe") and does nothing else. The setup tests put it where an installation made before the install
// record existed has its main program, which is the product's by that resource alone.
#include <windows.h>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) { return 0; }
