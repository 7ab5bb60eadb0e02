# Cross-building the 32-bit Windows modules (.gau) and their test programs
# with mingw-w64. The test programs run under wine (scripts/wine-run).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(GAUGES_MINGW_PREFIX i686-w64-mingw32)
# The posix thread model: its libstdc++ has std::mutex, which GoogleTest
# needs; the modules start no threads, and all runtimes are linked in.
set(CMAKE_C_COMPILER ${GAUGES_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${GAUGES_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${GAUGES_MINGW_PREFIX}-windres)
set(CMAKE_OBJDUMP ${GAUGES_MINGW_PREFIX}-objdump)

set(CMAKE_FIND_ROOT_PATH /usr/${GAUGES_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Formatting goes through mingw's own C99 printf, linked into each program,
# never msvcrt's: its rounding (exact ties to even) is glibc's, so a Windows
# readout shows the same text as a Linux one, whichever msvcrt the machine has.
add_compile_definitions(__USE_MINGW_ANSI_STDIO=1)

# Floating point in SSE2 registers, double precision throughout, as on
# x86-64: a readout's colour at its limit then comes out as on Linux, and no
# result depends on the precision the host left in the x87 control word
# (Direct3D 9 sets it to 24 bits). The simulator's callers keep the stack
# 4-byte aligned only: functions that need more align it themselves.
set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse -mincoming-stack-boundary=2")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse -mincoming-stack-boundary=2")
