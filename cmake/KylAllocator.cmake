# The allocator of the program and the monitor: jemalloc without per-thread caches, so two
# thousand session threads do not each keep a cache of freed blocks (the settings are in
# platform/AllocatorSettings.c). Sanitizer builds keep the sanitizer's allocator.
find_library(KYL_JEMALLOC NAMES jemalloc)
if(NOT KYL_SANITIZE AND NOT KYL_JEMALLOC)
  message(FATAL_ERROR "jemalloc not found (scripts/install-deps.sh installs libjemalloc-dev)")
endif()

# What kyl_use_allocator leaves an executable running with, named as kyl::AllocatorName()
# names it, so tests of those executables check what is linked rather than assume jemalloc.
if(KYL_SANITIZE)
  set(KYL_ALLOCATOR sanitizer)
else()
  set(KYL_ALLOCATOR jemalloc)
endif()

function(kyl_use_allocator target)
  if(KYL_SANITIZE)
    return()
  endif()
  target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/platform/AllocatorSettings.c)
  target_compile_definitions(${target} PRIVATE KYL_LINKS_JEMALLOC=1)
  # Nothing calls into jemalloc by name (platform/Allocator.cpp binds it weakly), so it must
  # stay linked even where the linker drops unreferenced libraries.
  target_link_libraries(${target} PRIVATE "-Wl,--push-state,--no-as-needed" ${KYL_JEMALLOC} "-Wl,--pop-state")
endfunction()
