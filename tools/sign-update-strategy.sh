#!/usr/bin/env bash
# Signs update folders for the launcher: writes "UpdateStrategy.xml.sig", the detached Ed25519 signature of
# the folder's "UpdateStrategy.xml", beside it, and checks it with the key's public half.
#   sign-update-strategy.sh <private-key.pem> <update folder>...
#   sign-update-strategy.sh --public-key <private-key.pem>   # the hexadecimal public key for the build
#                                                            # (cmake -DSKIFFGATE_UPDATE_PUBLIC_KEY=...)
# Make a key once with: openssl genpkey -algorithm ed25519 -out update-signing.pem (and keep it offline).
set -euo pipefail

if [ "${1:-}" = "--public-key" ]; then
  openssl pkey -in "$2" -pubout -outform DER | tail -c 32 | od -An -tx1 | tr -d ' \n'
  echo
  exit 0
fi

if [ $# -lt 2 ]; then
  echo "usage: $0 <private-key.pem> <update folder>..." >&2
  exit 2
fi
key=$1
shift
public=$(mktemp)
trap 'rm -f "$public"' EXIT
openssl pkey -in "$key" -pubout -out "$public"
for folder in "$@"; do
  openssl pkeyutl -sign -rawin -inkey "$key" -in "$folder/UpdateStrategy.xml" -out "$folder/UpdateStrategy.xml.sig"
  openssl pkeyutl -verify -rawin -pubin -inkey "$public" -in "$folder/UpdateStrategy.xml" \
    -sigfile "$folder/UpdateStrategy.xml.sig" >/dev/null
done
