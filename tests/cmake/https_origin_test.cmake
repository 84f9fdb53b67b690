# Checks the configure-time test of the compiled-in origins against a table of values.
#   cmake -P tests/cmake/https_origin_test.cmake
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/https_origin.cmake)

set(accepted
  "https://account.corvane.net"
  "https://127.0.0.1:48443"
  "https://localhost")
set(refused
  ""
  "https://"
  "http://account.corvane.net"
  "https://account.corvane.net/"
  "https://account.corvane.net/api"
  "https://account.corvane.net\n"
  "https://account.corvane.net\nhttps://elsewhere.example"
  " https://account.corvane.net"
  "xhttps://account.corvane.net"
  "https://user@account.corvane.net"
  "https://account.corvane.net?next=1"
  "https://account.corvane.net#top"
  "https://account.corvane.net:"
  "https://account.corvane.net:443x"
  "https://account corvane.net")

foreach(value IN LISTS accepted)
  corvane_is_https_origin("${value}" valid)
  if(NOT valid)
    message(SEND_ERROR "refused a good origin: \"${value}\"")
  endif()
endforeach()
foreach(value IN LISTS refused)
  corvane_is_https_origin("${value}" valid)
  if(valid)
    message(SEND_ERROR "accepted a bad origin: \"${value}\"")
  endif()
endforeach()
