#!/usr/bin/env bash
# Checks the urlparse tool end to end: its JSON lines, the base argument, and the
# inputs it must survive (bad UTF-8, CR LF line ends, a base that does not parse).
#   urlparse_test.sh PATH/TO/urlparse
set -uo pipefail
urlparse=$1
failures=0

# expect NAME EXPECTED_OUTPUT INPUT [BASE]
expect() {
  local name=$1 expected=$2 input=$3
  shift 3
  local actual
  actual=$(printf '%s\n' "$input" | "$urlparse" "$@")
  local status=$?
  if [[ $status -ne 0 || "$actual" != "$expected" ]]; then
    printf 'FAIL %s (exit %d)\n  expected: %s\n  actual:   %s\n' "$name" "$status" "$expected" "$actual"
    failures=$((failures + 1))
  fi
}

expect "normalises every part" \
  '{"href":"https://User@example.com/a/c?q#f","protocol":"https:","username":"User","password":"","host":"example.com","hostname":"example.com","port":"","pathname":"/a/c","search":"?q","hash":"#f","origin":"https://example.com"}' \
  'HTTPS://User@EXAMPLE.com:443/a/./b/../c?q#f'

expect "relative input without a base fails" \
  '{"failure":"relative URL without a base"}' \
  'example.com'

expect "resolves against the base argument" \
  '{"href":"http://example.org:8080/a/x?y","protocol":"http:","username":"","password":"","host":"example.org:8080","hostname":"example.org","port":"8080","pathname":"/a/x","search":"?y","hash":"","origin":"http://example.org:8080"}' \
  '../x?y' 'http://example.org:8080/a/b/c#frag'

expect "strips CR from CR LF line ends" \
  '{"href":"https://example.com/","protocol":"https:","username":"","password":"","host":"example.com","hostname":"example.com","port":"","pathname":"/","search":"","hash":"","origin":"https://example.com"}' \
  $'https://example.com\r'

# A lone 0xFF byte is read as U+FFFD and percent-encoded as its UTF-8 form.
expect "reads invalid UTF-8 as U+FFFD" \
  '{"href":"https://example.com/%EF%BF%BD","protocol":"https:","username":"","password":"","host":"example.com","hostname":"example.com","port":"","pathname":"/%EF%BF%BD","search":"","hash":"","origin":"https://example.com"}' \
  $'\xff' 'https://example.com/'

expect "one output line per input line" \
  $'{"failure":"relative URL without a base"}\n{"failure":"relative URL without a base"}' \
  $'a\nb'

stderr=$(echo x | "$urlparse" 'not a url' 2>&1 >/dev/null)
status=$?
if [[ $status -ne 2 || "$stderr" != *"relative URL without a base"* ]]; then
  printf 'FAIL a base that does not parse: exit %d, stderr %s\n' "$status" "$stderr"
  failures=$((failures + 1))
fi

((failures == 0)) && echo "urlparse: all checks passed"
exit $((failures > 0))
