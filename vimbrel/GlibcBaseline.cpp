// The extractor runs on machines much older than the one that builds it, so
// it must not ask the C library for any symbol version newer than 2.17.
//
// The toolchain would bind several calls to versions from 2.29 to 2.35:
// libgcc's unwinder (_dl_find_object), the start files (__libc_start_main),
// libstdc++ (__libc_single_threaded, __cxa_thread_atexit_impl), FLTK and our
// own file code (stat, fstat, dlopen, log, pow), and the threads that hash
// beside the copy (pthread_create, pthread_join). The link redirects each of
// these references to a function here (ld --wrap, see CMakeLists.txt), and
// the function either calls the oldest version the library still exports
// (".symver name, name@GLIBC_2.2.5") or does the work itself where no old
// version exists. The image test reads the dynamic symbol table and fails
// on anything newer.
#include <dlfcn.h>
#include <link.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>

// The versions the build machine's library still carries for old programs.
#define CARVEX_OLD_SYMBOL(local, name) __asm__(".symver " #local ", " #name "@GLIBC_2.2.5")

struct stat;

extern "C" {

using InitFn = void (*)(int, char**, char**);
using MainFn = int (*)(int, char**, char**);
using PlainFn = void (*)();

int glibc_libc_start_main(MainFn main, int argc, char** argv, InitFn init, PlainFn fini,
                          PlainFn rtld_fini, void* stack_end);
CARVEX_OLD_SYMBOL(glibc_libc_start_main, __libc_start_main);
int glibc_xstat(int version, const char* path, struct stat* buffer);
CARVEX_OLD_SYMBOL(glibc_xstat, __xstat);
int glibc_fxstat(int version, int fd, struct stat* buffer);
CARVEX_OLD_SYMBOL(glibc_fxstat, __fxstat);
void* glibc_dlopen(const char* file, int mode);
CARVEX_OLD_SYMBOL(glibc_dlopen, dlopen);
void* glibc_dlsym(void* handle, const char* name);
CARVEX_OLD_SYMBOL(glibc_dlsym, dlsym);
char* glibc_dlerror();
CARVEX_OLD_SYMBOL(glibc_dlerror, dlerror);
double glibc_log(double x);
CARVEX_OLD_SYMBOL(glibc_log, log);
double glibc_pow(double x, double y);
CARVEX_OLD_SYMBOL(glibc_pow, pow);
// Weak: before 2.34 these live in libpthread, which the link names for
// the threads below; without it the unwinder would run single-threaded.
int glibc_pthread_once(pthread_once_t* once, PlainFn routine) __attribute__((weak));
CARVEX_OLD_SYMBOL(glibc_pthread_once, pthread_once);
int glibc_pthread_key_create(pthread_key_t* key, void (*destructor)(void*))
    __attribute__((weak));
CARVEX_OLD_SYMBOL(glibc_pthread_key_create, __pthread_key_create);

// Before 2.34 these live in libpthread, which the link names for old
// systems as it names libdl.
int glibc_pthread_create(pthread_t* thread, const pthread_attr_t* attributes,
                         void* (*routine)(void*), void* argument);
CARVEX_OLD_SYMBOL(glibc_pthread_create, pthread_create);
int glibc_pthread_join(pthread_t thread, void** result);
CARVEX_OLD_SYMBOL(glibc_pthread_join, pthread_join);

int __cxa_atexit(void (*function)(void*), void* argument, void* dso_handle);

// From the start files (crti.o) and the linker script.
void _init();
extern InitFn __init_array_start[] __attribute__((visibility("hidden")));
extern InitFn __init_array_end[] __attribute__((visibility("hidden")));

}  // extern "C"

namespace {

// Since 2.34 the start files pass no initialiser and the library finds the
// program's constructors itself; older libraries run only the initialiser
// they are given. Handing one over works with both: given one, a new
// library calls it instead of looking for the constructors.
void RunProgramInitialisers(int argc, char** argv, char** envp) {
  _init();
  for (InitFn* f = __init_array_start; f != __init_array_end; ++f) (*f)(argc, argv, envp);
}

// _dl_find_object (2.35) by the older route: the loaded objects' program
// headers. The unwinder reads only the EH frame header from the answer.
struct FindRequest {
  std::uintptr_t pc;
  dl_find_object* result;
  bool found;
};

int FindObjectOf(dl_phdr_info* info, std::size_t, void* data) {
  auto* request = static_cast<FindRequest*>(data);
  std::uintptr_t low = UINTPTR_MAX;
  std::uintptr_t high = 0;
  bool contains = false;
  const ElfW(Phdr)* eh_frame = nullptr;
  for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& phdr = info->dlpi_phdr[i];
    if (phdr.p_type == PT_GNU_EH_FRAME) eh_frame = &phdr;
    if (phdr.p_type != PT_LOAD) continue;
    const std::uintptr_t start = info->dlpi_addr + phdr.p_vaddr;
    const std::uintptr_t end = start + phdr.p_memsz;
    if (start < low) low = start;
    if (end > high) high = end;
    if (request->pc >= start && request->pc < end) contains = true;
  }
  if (!contains) return 0;
  dl_find_object& out = *request->result;
  out.dlfo_flags = 0;
  out.dlfo_map_start = reinterpret_cast<void*>(low);
  out.dlfo_map_end = reinterpret_cast<void*>(high);
  out.dlfo_link_map = nullptr;
  out.dlfo_eh_frame =
      eh_frame ? reinterpret_cast<void*>(info->dlpi_addr + eh_frame->p_vaddr) : nullptr;
  request->found = true;
  return 1;
}

}  // namespace

extern "C" {

int __wrap___libc_start_main(MainFn main, int argc, char** argv, InitFn, PlainFn fini,
                             PlainFn rtld_fini, void* stack_end) {
  return glibc_libc_start_main(main, argc, argv, RunProgramInitialisers, fini, rtld_fini,
                               stack_end);
}

int __wrap__dl_find_object(void* pc, dl_find_object* result) {
  FindRequest request{reinterpret_cast<std::uintptr_t>(pc), result, false};
  dl_iterate_phdr(FindObjectOf, &request);
  return request.found ? 0 : -1;
}

// libstdc++ asks whether the process has only one thread to skip atomic
// operations; "no" is always correct.
char __wrap___libc_single_threaded = 0;

// Destructors of thread_local objects (2.18). The extractor runs one thread,
// whose end is the process's exit; on any other thread the object is left
// to the process's end, which is a leak and never a destructor run on a
// thread that is gone.
int __wrap___cxa_thread_atexit_impl(void (*destructor)(void*), void* object, void* dso_handle) {
  if (::syscall(SYS_gettid) != ::getpid()) return 0;
  return __cxa_atexit(destructor, object, dso_handle);
}

// Before 2.33 stat and fstat were header wrappers around these; 1 is the
// structure version the kernel's x86-64 stat has.
int __wrap_stat(const char* path, struct stat* buffer) { return glibc_xstat(1, path, buffer); }
int __wrap_fstat(int fd, struct stat* buffer) { return glibc_fxstat(1, fd, buffer); }

// Before 2.34 these are in libdl, which the link names for old systems.
void* __wrap_dlopen(const char* file, int mode) { return glibc_dlopen(file, mode); }
void* __wrap_dlsym(void* handle, const char* name) { return glibc_dlsym(handle, name); }
char* __wrap_dlerror() { return glibc_dlerror(); }

double __wrap_log(double x) { return glibc_log(x); }
double __wrap_pow(double x, double y) { return glibc_pow(x, y); }

int __wrap_pthread_once(pthread_once_t* once, PlainFn routine) {
  if (glibc_pthread_once) return glibc_pthread_once(once, routine);
  if (*once == PTHREAD_ONCE_INIT) {
    *once = PTHREAD_ONCE_INIT + 1;
    routine();
  }
  return 0;
}

int __wrap_pthread_create(pthread_t* thread, const pthread_attr_t* attributes,
                          void* (*routine)(void*), void* argument) {
  return glibc_pthread_create(thread, attributes, routine, argument);
}
int __wrap_pthread_join(pthread_t thread, void** result) {
  return glibc_pthread_join(thread, result);
}

int __wrap___pthread_key_create(pthread_key_t* key, void (*destructor)(void*)) {
  if (glibc_pthread_key_create) return glibc_pthread_key_create(key, destructor);
  return ENOSYS;
}

}  // extern "C"
