# libFuzzer targets (clang only). Each target is compiled with coverage
# instrumentation, AddressSanitizer and UndefinedBehaviorSanitizer, and run by
# ctest (label "fuzz") for a bounded time over a copy of its seeds; what the
# fuzzer adds to the corpus stays in the build tree.
set(RUXO_FUZZ_FLAGS -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
                    -fno-omit-frame-pointer)

# ruxo_fuzz_target(NAME SOURCES <files> [SEEDS <dir>] [SECONDS <n>]
#                  [INCLUDES <dirs>] [LIBS <targets>])
# SEEDS is a directory of seed files (may be absent); SECONDS defaults to 30.
function(ruxo_fuzz_target name)
  cmake_parse_arguments(F "" "SEEDS;SECONDS" "SOURCES;INCLUDES;LIBS" ${ARGN})
  if(NOT F_SECONDS)
    set(F_SECONDS 30)
  endif()
  add_executable(${name} ${F_SOURCES})
  target_compile_features(${name} PRIVATE cxx_std_20)
  target_include_directories(${name} PRIVATE ${F_INCLUDES})
  target_compile_options(${name} PRIVATE ${RUXO_FUZZ_FLAGS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  if(F_LIBS)
    target_link_libraries(${name} PRIVATE ${F_LIBS})
  endif()
  set(corpus ${CMAKE_CURRENT_BINARY_DIR}/${name}_corpus)
  file(MAKE_DIRECTORY ${corpus})
  if(F_SEEDS)
    file(GLOB seed_files ${F_SEEDS}/*)
    if(seed_files)
      file(COPY ${seed_files} DESTINATION ${corpus})
    endif()
  endif()
  add_test(NAME ${name}
           COMMAND ${name} -max_total_time=${F_SECONDS} -timeout=10 -rss_limit_mb=2048
                   -print_final_stats=1 ${corpus})
  set_tests_properties(${name} PROPERTIES LABELS fuzz TIMEOUT 240)
endfunction()
