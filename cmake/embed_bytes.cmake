# For scripts run with cmake -P that turn a file into a C++ array: sets var
# to the file's bytes as "0x..," lines of 32 and sizevar to their count
# (empty and 0 when path is empty or missing).
function(hex_of path var sizevar)
  set(bytes "")
  set(size 0)
  if(path AND EXISTS "${path}")
    file(READ "${path}" hex HEX)
    string(LENGTH "${hex}" hexlen)
    math(EXPR size "${hexlen} / 2")
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
    string(REGEX REPLACE "((0x..,){32})" "\\1\n" bytes "${bytes}")
  endif()
  set(${var} "${bytes}" PARENT_SCOPE)
  set(${sizevar} ${size} PARENT_SCOPE)
endfunction()
