# Fails when a core library reaches above its floor, or an outside module or the live-view child
# reaches into the program. Run as a build step:
#   cmake -DROOT=<repository> -P cmake/CheckLayers.cmake
# Floors, bottom up: platform, abi, language, metrics, alarms, mqtt, webclient, images, video,
# session. A core folder may include only its own floor and those below it; no core folder
# includes a Qt header or a window folder (uikit, devicetree, remotelog, liveview, playback,
# modules, app), so the whole monitoring logic builds and runs without any window. abi holds the
# interfaces shared with outside modules and child programs, so both sides of each can include it.
cmake_minimum_required(VERSION 3.25)
set(floors platform abi language metrics alarms mqtt webclient images video session)
# Headers a floor may include from above it, each for a reason: the log-list records carry the
# server's log layouts as they are, so the module and the program fill the same structures.
set(allowedUp "abi/remotelog/RemoteLogRecords.h=webclient/LogRecords.h")
set(windowFolders uikit devicetree remotelog liveview playback modules app tools)
set(failures "")
list(LENGTH floors floorCount)
math(EXPR lastFloor "${floorCount} - 1")
foreach(i RANGE ${lastFloor})
  list(GET floors ${i} folder)
  set(forbidden ${windowFolders})
  math(EXPR above "${i} + 1")
  if(above LESS_EQUAL lastFloor)
    foreach(j RANGE ${above} ${lastFloor})
      list(GET floors ${j} upper)
      list(APPEND forbidden ${upper})
    endforeach()
  endif()
  file(GLOB_RECURSE sources ${ROOT}/${folder}/*.h ${ROOT}/${folder}/*.cpp)
  foreach(src ${sources})
    file(STRINGS ${src} includes REGEX "^[ \t]*#[ \t]*include")
    foreach(line ${includes})
      if(line MATCHES "<Q[A-Za-z]*[>/]" OR line MATCHES "<qt" OR line MATCHES "<Qt")
        list(APPEND failures "${src}: Qt header in a core library: ${line}")
      endif()
      file(RELATIVE_PATH relSrc ${ROOT} ${src})
      set(excused FALSE)
      foreach(pair ${allowedUp})
        string(REPLACE "=" ";" pair "${pair}")
        list(GET pair 0 fromFile)
        list(GET pair 1 toFile)
        if(relSrc STREQUAL fromFile AND line MATCHES "\"${toFile}\"")
          set(excused TRUE)
        endif()
      endforeach()
      foreach(up ${forbidden})
        if(NOT excused AND line MATCHES "\"${up}/")
          list(APPEND failures "${src}: '${folder}' includes from '${up}', a floor above it: ${line}")
        endif()
      endforeach()
    endforeach()
  endforeach()
endforeach()

# The outside modules and the live-view child are programs of their own, which the program loads
# or starts: each may include only the interfaces it shares (abi), the plain floors it uses and
# its own folder, never the program's windows or logic. The child shows its texts in the
# operator's language from the same language file, so it also reads language/.
set(moduleFloors abi platform alarms mqtt video)
set(lumboxFloors abi platform video language)
# Headers one of them may include from elsewhere, each for a reason: the player module reckons a
# requested range in calendar milliseconds of the records' time fields as the playback window does.
set(allowedOutside "modules/singleplayer/SinglePlayer.cpp=playback/PlaybackTimeline.h")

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
