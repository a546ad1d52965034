#!/bin/bash
# The key pair that signs update lists, with Debian's openssl.
#
#   scripts/update-key.sh make <folder>            a new RSA key pair: <folder>/private.pem, public.pem
#   scripts/update-key.sh sign <private.pem> <file> <file>.sig: RSA PKCS #1 v1.5 over SHA-256
#
# The suite's update library carries the public key chosen when the build is configured
# (DW_UPDATE_PUBLIC_KEY) and installs an update list only when its signature verifies. Private keys
# stay with whoever publishes updates: never in the repository.
set -euo pipefail
case "${1:-}" in
  make)
    folder="$2"
    mkdir -p "$folder"
    umask 077
    openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:3072 -out "$folder/private.pem" 2>/dev/null
    openssl pkey -in "$folder/private.pem" -pubout -out "$folder/public.pem"
    ;;
  sign)
    openssl dgst -sha256 -sign "$2" -out "$3.sig" "$3"
    ;;
  *)
    echo "usage: $0 make <folder> | sign <private.pem> <file>" >&2
    exit 2
    ;;
esac
