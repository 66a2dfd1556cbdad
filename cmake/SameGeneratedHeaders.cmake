# cmake -DPAIRS=a.h|b.h;... -DSTAMP=file -P SameGeneratedHeaders.cmake
#   Fails unless each pair of generated headers is the same past its first line (the comment
#   naming how it was generated); writes STAMP when they are.
foreach(pair IN LISTS PAIRS)
  string(REPLACE "|" ";" files "${pair}")
  list(GET files 0 a)
  list(GET files 1 b)
  # Each text past its first line (texts hold semicolons, so no lists here).
  foreach(side a b)
    file(READ ${${side}} text)
    string(FIND "${text}" "\n" eol)
    string(SUBSTRING "${text}" ${eol} -1 t${side})
  endforeach()
  if(NOT ta STREQUAL tb)
    message(FATAL_ERROR "${a} and ${b} differ past their first line: the unpruned recognisers "
      "can no longer share the dialect libraries' objects")
  endif()
endforeach()
file(TOUCH ${STAMP})
