# Target helpers: every folder is globbed, so adding a file never means editing
# this build description (re-run happens by itself through CONFIGURE_DEPENDS).

set(VEXA_SUBSYSTEM_TARGETS "")

function(vexa_subsystem name)
  cmake_parse_arguments(ARG "" "" "DEPENDS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
    ${PROJECT_SOURCE_DIR}/src/${name}/*.cpp ${PROJECT_SOURCE_DIR}/src/${name}/*.c)
  set(target vexa_${name})
  if(sources)
    add_library(${target} STATIC ${sources})
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${target} PUBLIC ${ARG_DEPENDS})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${target} INTERFACE ${ARG_DEPENDS})
  endif()
  set(VEXA_SUBSYSTEM_TARGETS ${VEXA_SUBSYSTEM_TARGETS} ${target} PARENT_SCOPE)
endfunction()

# tools/NAME.cpp or tools/NAME/*.cpp becomes build/tools/NAME.
function(vexa_tools)
  file(GLOB entries CONFIGURE_DEPENDS LIST_DIRECTORIES true ${PROJECT_SOURCE_DIR}/tools/*)
  foreach(entry ${entries})
    get_filename_component(tool ${entry} NAME_WE)
    if(IS_DIRECTORY ${entry})
      file(GLOB_RECURSE tool_sources CONFIGURE_DEPENDS ${entry}/*.cpp)
    elseif(entry MATCHES "\\.cpp$")
      set(tool_sources ${entry})
    else()
      continue()
    endif()
    if(NOT tool_sources)
      continue()
    endif()
    add_executable(tool_${tool} ${tool_sources})
    target_link_libraries(tool_${tool} PRIVATE vexa_engine)
    set_target_properties(tool_${tool} PROPERTIES OUTPUT_NAME ${tool}
      RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools)
  endforeach()
endfunction()

# tests/SUB/*.cpp becomes test_SUB, linked with vexa_SUB (and through it with
# everything that subsystem calls).  tests/support/*.cpp is shared test code.
function(vexa_tests)
  file(GLOB support_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/support/*.cpp)
  list(REMOVE_ITEM support_sources ${PROJECT_SOURCE_DIR}/tests/support/test_main.cpp)
  if(support_sources)
    add_library(vexa_test_support STATIC ${support_sources})
    target_link_libraries(vexa_test_support PUBLIC vexa_platform GTest::gtest GTest::gmock)
    target_include_directories(vexa_test_support PUBLIC ${PROJECT_SOURCE_DIR}/tests)
  endif()
  # Our own main instead of GoogleTest's: it gives a binary started by hand
  # the environment that CTest gives it (see tests/support/test_environment.h).
  add_library(vexa_test_main OBJECT ${PROJECT_SOURCE_DIR}/tests/support/test_main.cpp)
  target_link_libraries(vexa_test_main PUBLIC vexa_test_support GTest::gtest)
  # The test binaries and the programs they run (the engine, the packer): all
  # that a build made only to run the suite needs, without benches and tools.
  add_custom_target(test_programs)
  add_dependencies(test_programs vexa tool_vxc-pack tool_vexa-commands)
  foreach(sub platform core script graphics sound message save app whole)
    file(GLOB_RECURSE test_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/${sub}/*.cpp)
    if(NOT test_sources)
      continue()
    endif()
    add_executable(test_${sub} ${test_sources})
    add_dependencies(test_programs test_${sub})
    if(TARGET vexa_${sub})
      target_link_libraries(test_${sub} PRIVATE vexa_${sub})
    else()
      target_link_libraries(test_${sub} PRIVATE vexa_engine)
    endif()
    if(support_sources)
      target_link_libraries(test_${sub} PRIVATE vexa_test_support)
    endif()
    target_link_libraries(test_${sub} PRIVATE vexa_test_main GTest::gtest GTest::gmock)
    target_include_directories(test_${sub} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
    target_compile_definitions(test_${sub} PRIVATE
      VEXA_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
      VEXA_BINARY_DIR="${CMAKE_BINARY_DIR}"
      VEXA_FIXTURES_DIR="${PROJECT_SOURCE_DIR}/tests/fixtures")
    # The environment every test runs in: no screen, no player to answer
    # boxes, no sound card.  Given through the launcher because a list-valued
    # ENVIRONMENT property does not survive test discovery.
    set(test_env QT_QPA_PLATFORM=offscreen VEXA_NONINTERACTIVE=1 SDL_AUDIODRIVER=dummy)
    if(VEXA_SANITIZE)
      list(APPEND test_env LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/lsan.supp)
    endif()
    set_target_properties(test_${sub} PROPERTIES CROSSCOMPILING_EMULATOR "/usr/bin/env;${test_env}")
    gtest_discover_tests(test_${sub}
      DISCOVERY_MODE PRE_TEST
      WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
      PROPERTIES LABELS ${sub})
    # The same binary started by hand, with none of that environment and no
    # display to fall back on: it must give itself what it needs and pass.
    # Once is enough, in the normal build: the sanitizer build runs the same
    # main.  It runs every test of the binary in turn, so it starts first.
    if(NOT VEXA_SANITIZE)
      add_test(NAME test_${sub}_started_by_hand
        COMMAND env -u QT_QPA_PLATFORM -u VEXA_NONINTERACTIVE -u SDL_AUDIODRIVER -u DISPLAY -u WAYLAND_DISPLAY
          $<TARGET_FILE:test_${sub}>
        WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
      set_tests_properties(test_${sub}_started_by_hand PROPERTIES LABELS "${sub};by_hand" COST 1000)
    endif()
  endforeach()
endfunction()

function(vexa_benches)
  pkg_check_modules(PIXMAN IMPORTED_TARGET pixman-1)
  pkg_check_modules(LUA IMPORTED_TARGET lua5.4)
  file(GLOB bench_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/bench/*.cpp)
  foreach(src ${bench_sources})
    get_filename_component(name ${src} NAME_WE)
    add_executable(bench_${name} ${src})
    target_link_libraries(bench_${name} PRIVATE vexa_engine benchmark::benchmark)
    if(PIXMAN_FOUND)
      target_link_libraries(bench_${name} PRIVATE PkgConfig::PIXMAN)
    endif()
    if(LUA_FOUND)
      target_link_libraries(bench_${name} PRIVATE PkgConfig::LUA)
    endif()
    set_target_properties(bench_${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
  endforeach()
endfunction()

# fuzz/NAME.cpp becomes build/fuzz/fuzz_NAME; the target fuzz_targets builds
# them all and nothing else (no program, tools or tests).
function(vexa_fuzzers)
  file(GLOB fuzz_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/fuzz/*.cpp)
  add_custom_target(fuzz_targets)
  foreach(src ${fuzz_sources})
    get_filename_component(name ${src} NAME_WE)
    add_executable(fuzz_${name} ${src})
    target_link_libraries(fuzz_${name} PRIVATE vexa_engine)
    target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
    set_target_properties(fuzz_${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
    add_dependencies(fuzz_targets fuzz_${name})
  endforeach()
endfunction()
