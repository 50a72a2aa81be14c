# The log-list module's command records, through its own entry point (the module's sources
# are built into the fuzzer, which is its only host).
if(TARGET RemoteLogDll)
  find_package(Qt6 REQUIRED COMPONENTS Multimedia)
  get_target_property(module_sources RemoteLogDll SOURCES)
  list(TRANSFORM module_sources PREPEND ${PROJECT_SOURCE_DIR}/modules/remotelog/)
  kyl_fuzzer(remotelog_record_fuzzer ${CMAKE_CURRENT_LIST_DIR}/remotelog_record_fuzzer.cpp kylremotelogstore kylalarms kylmqtt
    Qt6::Widgets Qt6::Multimedia)
  foreach(t remotelog_record_fuzzer remotelog_record_fuzzer_corpus)
    if(TARGET ${t})
      target_sources(${t} PRIVATE ${module_sources})
      set_target_properties(${t} PROPERTIES AUTOMOC ON)
    endif()
  endforeach()
endif()

# The adapter's side of the module's callbacks, reached through a stand-in module that the
# program's own loader loads from a folder of its own.
add_library(remotelog_fake_module MODULE ${CMAKE_CURRENT_LIST_DIR}/remotelog_fake_module.cpp)
target_include_directories(remotelog_fake_module PRIVATE ${PROJECT_SOURCE_DIR})
set_target_properties(remotelog_fake_module PROPERTIES PREFIX "" OUTPUT_NAME RemoteLogDll
  LIBRARY_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/fake_module CXX_VISIBILITY_PRESET hidden)
kyl_fuzzer(remotelog_callback_fuzzer ${CMAKE_CURRENT_LIST_DIR}/remotelog_callback_fuzzer.cpp kylremotelog ${CMAKE_DL_LIBS})
foreach(t remotelog_callback_fuzzer remotelog_callback_fuzzer_corpus)
  if(TARGET ${t})
    add_dependencies(${t} remotelog_fake_module)
    target_compile_definitions(${t} PRIVATE KYL_FAKE_MODULE_DIR="${CMAKE_CURRENT_BINARY_DIR}/fake_module/")
  endif()
endforeach()
