// Windows-only code among the POSIX files: what the layer check refuses.
#include <windows.h>
