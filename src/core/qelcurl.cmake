# The transfer library and the system proxy layer, for the curl set-up (qelcurl, curlproxy).
target_link_libraries(qel_core PUBLIC qel::curl qel_platform_proxy)
