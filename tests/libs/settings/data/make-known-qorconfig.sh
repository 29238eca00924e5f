#!/usr/bin/env bash
# Regenerates known.qorconfig with the openssl command line alone, so the
# reader is checked against an independent writer. Fixed salt and IV; the
# plaintext has no "Port" and one unknown key on purpose.
set -euo pipefail
cd "$(dirname "$0")"
pw='Lab-Passw0rd ü'
salt=000102030405060708090a0b0c0d0e0f
iv=f0e1d2c3b4a5968778695a4b3c2d1e0f
key=$(openssl kdf -keylen 32 -kdfopt digest:SHA256 -kdfopt "pass:$pw" -kdfopt hexsalt:$salt \
  -kdfopt iter:100000 PBKDF2 | tr -d ':')
plain='{"Server":"db.lab.example","Database":"qor_lab","User":"alice","Password":"p\u00e4ss=,\"x","StorageRoot":"/srv/qor/","WebDAVUrl":"https://dav.lab.example/store","WebDAVUser":"alice","WebDAVPassword":"dav#1","Extra":42}'
{
  printf 'QOR3'
  printf '%s' "$salt" | xxd -r -p
  printf '%s' "$iv" | xxd -r -p
  printf '%s' "$plain" | openssl enc -aes-256-cbc -K "$key" -iv "$iv"
} >known.qorconfig
