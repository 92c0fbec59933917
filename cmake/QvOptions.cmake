# Build-wide switches: compiler cache and sanitizers.
find_program(QV_CCACHE ccache)
if(QV_CCACHE)
  # Paths below the checkout are hashed relative to it, so that clones in other folders (CI's, worktrees)
  # share the cache.
  set(QV_CCACHE_LAUNCHER ${CMAKE_COMMAND} -E env CCACHE_BASEDIR=${CMAKE_SOURCE_DIR} CCACHE_NOHASHDIR=true
                         ${QV_CCACHE})
  set(CMAKE_C_COMPILER_LAUNCHER ${QV_CCACHE_LAUNCHER})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${QV_CCACHE_LAUNCHER})
endif()

if(QV_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# Fuzz builds instrument every target for coverage and catch memory and undefined-behaviour faults.
if(QV_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "QV_FUZZ needs clang (libFuzzer): configure with CMAKE_CXX_COMPILER=clang++")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# The program's allocator. Composing a print job makes and frees many small objects on several threads;
# tcmalloc's per-thread caches take a tenth off its time against the C library's heaps. Sanitizer builds keep
# their own allocator. Nothing calls the library, so it is linked even where the linker would drop it as unused.
add_library(qv_allocator INTERFACE)
if(NOT QV_SANITIZE AND NOT QV_FUZZ)
  find_library(QV_TCMALLOC NAMES tcmalloc_minimal libtcmalloc_minimal.so.4 REQUIRED)
  set(CMAKE_LINK_LIBRARY_USING_qv_always "LINKER:--push-state,--no-as-needed" "<LINK_ITEM>" "LINKER:--pop-state")
  set(CMAKE_LINK_LIBRARY_USING_qv_always_SUPPORTED TRUE)
  target_link_libraries(qv_allocator INTERFACE "$<LINK_LIBRARY:qv_always,${QV_TCMALLOC}>")
endif()

# The project's shared libraries bind calls to their own functions inside themselves: nothing replaces them
# from outside, and the program's start then looks up a few thousand symbols fewer.
function(qv_bind_locally target)
  target_link_options(${target} PRIVATE "LINKER:-Bsymbolic-functions")
endfunction()
