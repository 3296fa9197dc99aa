function(zel_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wnon-virtual-dtor
    $<$<CXX_COMPILER_ID:GNU>:-Wshadow=local>
    -Wno-missing-field-initializers
    # GCC 12 reports Asio's coroutine frame allocator as mismatched new/delete (a false positive).
    $<$<CXX_COMPILER_ID:GNU>:-Wno-mismatched-new-delete>
    $<$<BOOL:${ZEL_WERROR}>:-Werror>)
endfunction()
