# clang-tidy as tests: one test a source file, so that ctest keeps both
# cores busy with them beside the other tests, and each a cost (seconds of a
# run on a Xeon, about) so that the long ones start first.
function(tcap_add_clang_tidy_tests prefix)
  find_program(TCAP_CLANG_TIDY clang-tidy REQUIRED)
  foreach(source IN LISTS ARGN)
    get_filename_component(name ${source} NAME_WE)
    add_test(NAME ${prefix}.${name} COMMAND ${TCAP_CLANG_TIDY} --quiet -p ${CMAKE_BINARY_DIR} ${source})
    set_tests_properties(${prefix}.${name} PROPERTIES COST 8)
  endforeach()
endfunction()
