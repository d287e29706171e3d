# Cross compiling the Windows extractor with Debian's MinGW-w64 (package
# g++-mingw-w64-x86-64). The POSIX thread model's compiler is taken: it has
# std::thread, and -static links its thread library into the image.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# C for the Galois-field library, built from its source package
# (tools/GfComplete.cmake).
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
