# Warnings are errors for our own code only; library headers come in as system includes.
function(kyl_target_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Werror
    -Wno-unused-parameter -Wno-missing-field-initializers)
  # With -fsanitize=address GCC 12 reports maybe-uninitialized inside libstdc++'s std::regex
  # where nothing is uninitialized; the ordinary build keeps it an error, so here it stays a
  # visible warning instead of stopping the sanitizer build.
  if(KYL_SANITIZE AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -Wno-error=maybe-uninitialized)
  endif()
endfunction()

# A static library per subsystem: every .cpp of the listed folders, warnings on.
function(kyl_library target)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  if(NOT ARG_SOURCES)
    # A subsystem whose first source has not landed yet still gives a target to link.
    file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/${target}_empty.cpp "namespace {}\n")
    set(ARG_SOURCES ${CMAKE_CURRENT_BINARY_DIR}/${target}_empty.cpp)
  endif()
  add_library(${target} STATIC ${ARG_SOURCES})
  # Includes are written from the repository root, so the root is the one include folder.
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${target} PUBLIC ${ARG_DEPS})
  kyl_target_warnings(${target})
endfunction()
