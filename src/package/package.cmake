# zlib inflates splash and mask images. libcrypto, which holds the RSA of protected movies, is
# not linked: it opens at the first protected movie (cryptoapi.h); its headers give the types.
target_link_libraries(qel_package PUBLIC ZLIB::ZLIB qel_loadedlibrary)
target_include_directories(qel_package PUBLIC ${OPENSSL_INCLUDE_DIR})

# The key text of the secure-string cipher: 17 ASCII characters fixed at build time. It gives no
# secrecy against anyone who has the binary; nothing else uses it.
set(QEL_SECURE_STRING_KEY "Request rejected!" CACHE STRING "Key text of the package's secure strings (17 ASCII characters)")
string(LENGTH "${QEL_SECURE_STRING_KEY}" qel_secure_key_length)
if(NOT qel_secure_key_length EQUAL 17)
  message(FATAL_ERROR "QEL_SECURE_STRING_KEY must be 17 characters")
endif()
set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/encryptedstring.cpp PROPERTIES
  COMPILE_DEFINITIONS "QEL_SECURE_STRING_KEY=\"${QEL_SECURE_STRING_KEY}\"")
