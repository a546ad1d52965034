# Writes OUTPUT, a header with the DER form (SubjectPublicKeyInfo) of the PEM public key KEY as
# the bytes kUpdatePublicKey. Run as a build step: cmake -DKEY=... -DOUTPUT=... -P UpdatePublicKey.cmake
execute_process(COMMAND openssl pkey -pubin -in ${KEY} -outform DER -out ${OUTPUT}.der
                RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${KEY} is not a PEM public key")
endif()
file(READ ${OUTPUT}.der hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
file(WRITE ${OUTPUT}.tmp
  "// Made by the build from ${KEY}; the key that signs update lists.\n"
  "#pragma once\n#include <cstdint>\n"
  "namespace dw::update {\ninline constexpr uint8_t kUpdatePublicKey[] = {${bytes}};\n}\n")
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
