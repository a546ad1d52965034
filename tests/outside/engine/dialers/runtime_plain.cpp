// RAS reached at run time: the library's and the function's names as plain text.
#include "Binding.h"

int main(int argc, char** argv) { return BindWhenAsked(argc, argv, "rasapi32.dll", "RasDialA"); }
