# cmake -DPAIRS=a.h|b.h;... -DSTAMP=file -P SameGeneratedHeaders.cmake
#   Fails unless each pair of generated headers is the same past its first line (the comment
#   naming how it was generated); writes STAMP when they are.
foreach(pair IN LISTS PAIRS)
  string(REPLACE "|" ";" files "${pair}")
  list(GET files 0 a)
  list(GET files 1 b)
  file(READ ${a} ta)
  file(READ ${b} tb)
  string(REGEX REPLACE "^[^\n]*\n" "" ta "${ta}")
  string(REGEX REPLACE "^[^\n]*\n" "" tb "${tb}")
  if(NOT ta STREQUAL tb)
    message(FATAL_ERROR "${a} and ${b} differ past their first line: the unpruned recognisers "
      "can no longer share the dialect libraries' objects")
  endif()
endforeach()
file(TOUCH ${STAMP})
