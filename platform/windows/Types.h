// Given to every compilation of the Windows extractor ahead of any other
// header. A file's identity is its volume serial number and its 64-bit file
// index; the C library's own ino_t is 16 bits wide, too narrow to tell files
// apart, so the file layer's ino_t is made wide before that one is declared.
#pragma once

#ifndef _INO_T_DEFINED
#define _INO_T_DEFINED
typedef unsigned short _ino_t;
typedef unsigned long long ino_t;
#endif
