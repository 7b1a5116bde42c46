# 32-bit x86 build on an x86-64 machine. Where the machine runs 32-bit code
# (an x86-64 kernel with IA-32 emulation, as Debian's is), the tests run
# natively; elsewhere under qemu-i386, which CMake then puts in front of every
# test command and of test discovery. qemu-i386 is needed either way: the
# tests that force an older CPU run under it. Configure with
# -DTCAP_I386_NATIVE=OFF to test the emulated way on a machine that runs
# 32-bit code.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
if(NOT CMAKE_C_COMPILER)
  set(CMAKE_C_COMPILER gcc)
endif()
if(NOT CMAKE_CXX_COMPILER)
  set(CMAKE_CXX_COMPILER g++)
endif()
set(CMAKE_C_FLAGS_INIT "-m32")
set(CMAKE_CXX_FLAGS_INIT "-m32")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-m32")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-m32")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-m32")
find_program(TCAP_QEMU_I386 qemu-i386 REQUIRED)
# Libraries that pkg-config describes (OpenSSL's, for one) from the i386
# multiarch folder, not the machine's own.
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/i386-linux-gnu/pkgconfig:/usr/share/pkgconfig")

# Whether this machine runs 32-bit code: a program built with -m32 is run
# once, at the first configure.
if(NOT DEFINED TCAP_I386_NATIVE)
  set(probe_dir ${CMAKE_BINARY_DIR}/CMakeFiles/i386-probe)
  file(MAKE_DIRECTORY ${probe_dir})
  file(WRITE ${probe_dir}/probe.c "int main(void) { return sizeof(void*) == 4 ? 0 : 1; }\n")
  execute_process(COMMAND ${CMAKE_C_COMPILER} -m32 ${probe_dir}/probe.c -o ${probe_dir}/probe
                  RESULT_VARIABLE built OUTPUT_QUIET ERROR_QUIET)
  set(ran 1)
  if(built EQUAL 0)
    execute_process(COMMAND ${probe_dir}/probe RESULT_VARIABLE ran OUTPUT_QUIET ERROR_QUIET)
  endif()
  if(ran EQUAL 0)
    set(native ON)
  else()
    set(native OFF)
  endif()
  set(TCAP_I386_NATIVE ${native} CACHE BOOL "Run the i386 tests natively (found at the first configure: whether this machine runs 32-bit code)")
  if(native)
    message(NOTICE "i386: this machine runs 32-bit code: the tests run natively")
  else()
    message(NOTICE "i386: this machine cannot run 32-bit code: the tests run under qemu-i386")
  endif()
endif()
# try_compile projects see the answer too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TCAP_I386_NATIVE)
if(NOT TCAP_I386_NATIVE)
  set(CMAKE_CROSSCOMPILING_EMULATOR "${TCAP_QEMU_I386}")
endif()
# ASan programs hang at exit under qemu-i386: the sanitizer build is native only.
if(TCAP_SANITIZE AND NOT TCAP_I386_NATIVE)
  message(FATAL_ERROR "The i386 sanitizer build runs natively only, and this machine cannot run 32-bit code")
endif()
