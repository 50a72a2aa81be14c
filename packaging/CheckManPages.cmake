# Renders each built man page with man(1) and checks that its DESCRIPTION holds exactly the
# help text its program prints now, line by line.
#   cmake -DPAGES=<page.1.gz>|... -DEXES=<program>|... -DRUNS_<i>=<runs> -P CheckManPages.cmake
string(REPLACE "|" ";" PAGES "${PAGES}")
string(REPLACE "|" ";" EXES "${EXES}")
list(LENGTH PAGES n)
math(EXPR last "${n} - 1")
set(failures 0)
foreach(i RANGE ${last})
  list(GET PAGES ${i} page)
  list(GET EXES ${i} exe)
  set(expected "")
  string(REPLACE "|" ";" runs "${RUNS_${i}}")
  foreach(run IN LISTS runs)
    separate_arguments(run_args UNIX_COMMAND "${run}")
    execute_process(COMMAND ${exe} ${run_args} OUTPUT_VARIABLE help RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      message(SEND_ERROR "${exe} ${run}: status ${rc}")
    endif()
    string(APPEND expected "${help}\n")
  endforeach()
  # MANWIDTH keeps long help lines unwrapped; col -b drops the overstrikes of bold headings.
  # The page goes in on standard input: man may read files as another user.
  execute_process(COMMAND gzip -dc ${page}
                  COMMAND ${CMAKE_COMMAND} -E env MANWIDTH=200 LC_ALL=C.UTF-8 man -l -Tutf8 -
                  COMMAND col -bx OUTPUT_VARIABLE rendered RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 0 OR NOT err STREQUAL "")
    message(SEND_ERROR "${page}: man gave status ${rc}: ${err}")
  endif()
  # The description runs from its heading to the footer line (the version and the title).
  string(REGEX REPLACE "^.*\nDESCRIPTION\n" "" body "${rendered}")
  string(REGEX REPLACE "\n[^\n]*KylMgrAssistant [^\n]*\n*$" "" body "${body}")
  string(REGEX REPLACE "\n       " "\n" body "\n${body}")
  string(REGEX REPLACE "^\n" "" body "${body}")
  string(REGEX REPLACE "\n+$" "" body "${body}")
  string(REGEX REPLACE "\n+$" "" expected "${expected}")
  if(NOT body STREQUAL expected)
    file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/manpage-expected.txt "${expected}\n")
    file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/manpage-rendered.txt "${body}\n")
    message(SEND_ERROR "${page} does not read as '${exe}' prints its help: "
            "diff ${CMAKE_CURRENT_BINARY_DIR}/manpage-expected.txt ${CMAKE_CURRENT_BINARY_DIR}/manpage-rendered.txt")
  endif()
endforeach()
