# One QTest binary per *_test.cpp file of the calling folder, linking only what it tests. Each
# runs on the offscreen platform with debug lines off and its own 0700 runtime folder.
function(kyl_qtests)
  cmake_parse_arguments(ARG "" "LABELS" "DEPS" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  set(runtime_root ${CMAKE_BINARY_DIR}/qtest-runtime)
  foreach(src ${tests})
    get_filename_component(name ${src} NAME_WE)
    add_executable(${name} ${src})
    target_link_libraries(${name} PRIVATE ${ARG_DEPS} Qt6::Test)
    set_target_properties(${name} PROPERTIES AUTOMOC ON)
    kyl_target_warnings(${name})
    set(runtime_dir ${runtime_root}/${name})
    file(MAKE_DIRECTORY ${runtime_dir})
    file(CHMOD ${runtime_dir} DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen;KYLMA_DEBUG=0;XDG_RUNTIME_DIR=${runtime_dir}"
      TIMEOUT 300)
    if(ARG_LABELS)
      set_tests_properties(${name} PROPERTIES LABELS "${ARG_LABELS}")
    endif()
  endforeach()
endfunction()
