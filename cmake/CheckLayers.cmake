# Fails when a floor includes a floor above it, a core folder includes a Qt header or window code,
# or an outside module or the live-view child reaches into the program. Run as a build step:
#   cmake -DROOT=<repository> -P cmake/CheckLayers.cmake
# Floors, bottom up: the plain floors platform, abi, language, metrics, alarms, mqtt, webclient,
# images, video, session; then the window floors uikit, devicetree, remotelog, liveview, playback
# and the top floor app. A file includes only its own floor and those below it, so no two folders
# can include each other. Each window floor but uikit is a plain C++ core and a ui/ room of window
# code; uikit is window code as a whole. Only ui/ rooms and uikit include Qt headers; a core never
# includes a ui/ room or uikit, so the whole monitoring logic builds and runs without any window,
# while a ui/ room may include its own core and the cores and ui/ rooms of the floors below it.
# Nothing below app includes app/ (tools, tests, benchmarks and fuzz targets may). abi holds the
# interfaces shared with outside modules and child programs, so both sides of each can include it.
cmake_minimum_required(VERSION 3.25)
set(floors platform abi language metrics alarms mqtt webclient images video session
  uikit devicetree remotelog liveview playback app)
# Window code as a whole: no core includes it.
set(windowOnly uikit)
# Headers a floor may include from above it, each for a reason: the log-list records carry the
# server's log layouts as they are, so the module and the program fill the same structures.
set(allowedUp "abi/remotelog/RemoteLogRecords.h=webclient/LogRecords.h")
# Programs of their own that no floor includes (they are checked below).
set(apart modules tools)
set(failures "")

# is_window(<path> <var>): whether a path from the root lies in window code.
function(is_window path var)
  set(result FALSE)
  foreach(w ${windowOnly})
    if(path MATCHES "^${w}/")
      set(result TRUE)
    endif()
  endforeach()
  if(path MATCHES "^[a-z]+/ui/")
    set(result TRUE)
  endif()
  set(${var} ${result} PARENT_SCOPE)
endfunction()

list(LENGTH floors floorCount)
math(EXPR lastFloor "${floorCount} - 1")
foreach(i RANGE ${lastFloor})
  list(GET floors ${i} folder)
  file(GLOB_RECURSE sources ${ROOT}/${folder}/*.h ${ROOT}/${folder}/*.cpp ${ROOT}/${folder}/*.c)
  foreach(src ${sources})
    file(RELATIVE_PATH relSrc ${ROOT} ${src})
    is_window(${relSrc} srcIsWindow)
    file(STRINGS ${src} includes REGEX "^[ \t]*#[ \t]*include")
    foreach(line ${includes})
      if(NOT srcIsWindow AND (line MATCHES "<Q[A-Za-z]*[>/]" OR line MATCHES "<qt" OR line MATCHES "<Qt"))
        list(APPEND failures "${src}: Qt header in a core library (only ui/ rooms and uikit/ include Qt): ${line}")
      endif()
      if(NOT line MATCHES "\"(([a-z]+)/[^\"]*)\"")
        continue()
      endif()
      set(target "${CMAKE_MATCH_1}")
      set(top "${CMAKE_MATCH_2}")
      if("${relSrc}=${target}" IN_LIST allowedUp)
        continue()
      endif()
      if(top IN_LIST apart)
        list(APPEND failures "${src}: '${folder}' includes from '${top}', a program apart from the floors: ${line}")
        continue()
      endif()
      list(FIND floors ${top} j)
      if(j EQUAL -1)
        continue()
      endif()
      if(top STREQUAL "app" AND NOT folder STREQUAL "app")
        list(APPEND failures "${src}: '${folder}' includes from 'app', which only app/, tools/, tests/, bench/ and fuzz/ include: ${line}")
      elseif(j GREATER i)
        list(APPEND failures "${src}: '${folder}' includes from '${top}', a floor above it: ${line}")
      else()
        is_window(${target} targetIsWindow)
        if(targetIsWindow AND NOT srcIsWindow)
          list(APPEND failures "${src}: a core folder includes window code (a ui/ room or uikit/): ${line}")
        endif()
      endif()
    endforeach()
  endforeach()
endforeach()

# The outside modules and the live-view child are programs of their own, which the program loads
# or starts: each may include only the interfaces it shares (abi), the plain floors it uses and
# its own folder, never the program's windows or logic. The child shows its texts in the
# operator's language from the same language file, so it also reads language/.
set(moduleFloors abi platform alarms mqtt video)
set(lumboxFloors abi platform video language)
# Headers one of them may include from elsewhere, each for a reason (none today).
set(allowedOutside "")

# check_own_floors(<folder> <rule text> <allowed folders...>): every quoted include of a file under
# <folder> names one of the allowed folders or <folder> itself.
function(check_own_floors folder rule)
  set(allowed ${ARGN} ${folder})
  file(GLOB_RECURSE sources ${ROOT}/${folder}/*.h ${ROOT}/${folder}/*.cpp ${ROOT}/${folder}/*.c)
  foreach(src ${sources})
    file(RELATIVE_PATH relSrc ${ROOT} ${src})
    file(STRINGS ${src} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line ${includes})
      if(NOT line MATCHES "\"([^\"]*)\"")
        continue()
      endif()
      set(target "${CMAKE_MATCH_1}")
      set(ok FALSE)
      foreach(a ${allowed})
        string(LENGTH "${a}/" n)
        string(SUBSTRING "${target}" 0 ${n} head)
        if(head STREQUAL "${a}/")
          set(ok TRUE)
        endif()
      endforeach()
      if(NOT ok AND "${relSrc}=${target}" IN_LIST allowedOutside)
        set(ok TRUE)
      endif()
      if(NOT ok)
        list(APPEND failures "${src}: ${rule}: ${line}")
      endif()
    endforeach()
  endforeach()
  set(failures ${failures} PARENT_SCOPE)
endfunction()

file(GLOB moduleDirs LIST_DIRECTORIES true ${ROOT}/modules/*)
foreach(dir ${moduleDirs})
  if(IS_DIRECTORY ${dir})
    file(RELATIVE_PATH moduleFolder ${ROOT} ${dir})
    list(JOIN moduleFloors "/, " shown)
    check_own_floors(${moduleFolder} "a module includes only ${shown}/ and its own folder ${moduleFolder}/"
      ${moduleFloors})
  endif()
endforeach()
list(JOIN lumboxFloors "/, " shown)
check_own_floors(tools/lumbox "the live-view child includes only ${shown}/ and its own folder tools/lumbox/"
  ${lumboxFloors})

if(failures)
  list(JOIN failures "\n" text)
  message(FATAL_ERROR "Layer check failed:\n${text}")
endif()
