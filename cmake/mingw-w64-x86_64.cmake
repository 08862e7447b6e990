# Cross-builds for 64-bit Windows with Debian's mingw-w64 (g++-mingw-w64-x86-64-posix):
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
# The posix thread model: the win32 one has no std::thread or std::future.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(TRALLIX_MINGW_PREFIX x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${TRALLIX_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TRALLIX_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${TRALLIX_MINGW_PREFIX}-windres)

# Kept from the command line too: folders of Windows libraries built here.
list(APPEND CMAKE_FIND_ROOT_PATH /usr/${TRALLIX_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Programs that need no DLL beyond the system's: the C++ runtime and
# winpthreads linked in.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Tests and build steps run the .exe files through wine where it is installed.
find_program(TRALLIX_WINE NAMES wine wine64)
if(TRALLIX_WINE)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${TRALLIX_WINE})
endif()
