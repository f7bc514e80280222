# curl's header, for core's transfer set-up (curlapi, qelcurl, curlproxy) and the transfers above
# core; libcurl itself is opened at the first transfer (curlapi.h), not linked. The system proxy
# layer, for the proxy look-up.
target_include_directories(qel_core SYSTEM PUBLIC ${CURL_INCLUDE_DIRS})
target_compile_options(qel_core PUBLIC ${CURL_CFLAGS_OTHER})
target_link_libraries(qel_core PUBLIC qel_platform_proxy PRIVATE qel_loadedlibrary)
