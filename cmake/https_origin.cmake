# The origins compiled into the program (the cloud account service, the account website): https,
# a host name or IPv4 address and perhaps a port, and nothing after them: no path, no slash, no
# user, no query, no white space.

# Sets `result` to TRUE when `value` is such an origin.
function(corvane_is_https_origin value result)
  if("${value}" MATCHES "^https://[-A-Za-z0-9.]+(:[0-9]+)?$")
    set(${result} TRUE PARENT_SCOPE)
  else()
    set(${result} FALSE PARENT_SCOPE)
  endif()
endfunction()

# Stops the configuration unless the cache variable `name` holds such an origin.
function(corvane_require_https_origin name)
  corvane_is_https_origin("${${name}}" valid)
  if(NOT valid)
    message(FATAL_ERROR "${name} must be an https origin such as https://account.example or "
                        "https://127.0.0.1:8443, without a path or a trailing slash; it is \"${${name}}\"")
  endif()
endfunction()
