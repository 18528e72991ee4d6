#!/usr/bin/env bash
# Fails when a source file under src/ other than the network door
# (src/api/ov_http_client.*) constructs a QNetworkAccessManager or a QSslSocket:
# every HTTP request must leave through OvHttpClient, which applies the address
# overrides, pinned keys, Host header and TLS name, time limits and the user
# agent. Caught: `new T`, make_unique/make_shared<T>, an object of type T (a
# member, a local or a temporary) and a class derived from T. Pointers and
# references to one made by the door are fine.
set -euo pipefail
cd "$(dirname "$0")/.."

door='^src/api/ov_http_client\.(h|cpp)$'
types='QNetworkAccessManager|QSslSocket'

mapfile -t files < <(find src -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.hpp' -o -name '*.cc' -o -name '*.inc' \) \
  | sort | grep -v -E "$door")

# Comments are dropped first (line comments, then block comments), so a
# sentence about the door does not count as a second one.
found=$(perl -0777 -ne '
  my $text = $_;
  $text =~ s{/\*.*?\*/}{ my $c = $&; $c =~ s/[^\n]//g; $c }gse;
  $text =~ s{//[^\n]*}{}g;
  my @lines = split /\n/, $text, -1;
  for my $i (0 .. $#lines) {
    my $l = $lines[$i];
    if ($l =~ /\bnew\s+(?:'"$types"')\b/
        || $l =~ /\bmake_(?:unique|shared)\s*<\s*(?:'"$types"')\s*>/
        || $l =~ /\b(?:'"$types"')\s*[({]/
        || $l =~ /(?<![:\w])(?:'"$types"')\s+(?:const\s+)?[A-Za-z_]\w*\s*(?:[;({=,)]|$)/
        || $l =~ /\b(?:public|protected|private)\s+(?:'"$types"')\b/) {
      print "$ARGV:", $i + 1, ": ", $lines[$i] =~ s/^\s+//r, "\n";
    }
  }
' "${files[@]}")

if [ -n "$found" ]; then
  echo "$found" | sed 's/^/second network door: /'
  echo >&2
  echo "check-network-door: only src/api/ov_http_client.* may make a QNetworkAccessManager or QSslSocket;" >&2
  echo "  send through OvHttpClient (send, or start for a streamed reply) instead" >&2
  exit 1
fi
echo "check-network-door: ${#files[@]} files, one network door"
