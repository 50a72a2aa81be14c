# The log-list module's command records, through its own entry point (the module's sources
# are built into the fuzzer, which is its only host).
if(TARGET RemoteLogDll)
  find_package(Qt6 REQUIRED COMPONENTS Multimedia)
  get_target_property(module_sources RemoteLogDll SOURCES)
  list(TRANSFORM module_sources PREPEND ${PROJECT_SOURCE_DIR}/modules/remotelog/)
  kyl_fuzzer(remotelog_record_fuzzer ${CMAKE_CURRENT_LIST_DIR}/remotelog_record_fuzzer.cpp kylremotelogstore
    Qt6::Widgets Qt6::Multimedia)
  foreach(t remotelog_record_fuzzer remotelog_record_fuzzer_corpus)
    if(TARGET ${t})
      target_sources(${t} PRIVATE ${module_sources})
      set_target_properties(${t} PROPERTIES AUTOMOC ON)
    endif()
  endforeach()
endif()
