# Sourced: reads the machine's own apt sources for this Debian release, so that
# no mirror address is ever written into the repository.
#   debian_archives    prints "URI SUITES KEYRING" lines, one per Debian archive
#                      entry of type deb (KEYRING "-" when the entry names none)
#   debian_main_mirror prints the URI of the entry that holds the release itself

# The release's codename (bookworm on Debian 12).
debian_codename() {
  . /etc/os-release
  echo "${VERSION_CODENAME:?/etc/os-release names no codename}"
}

# Both formats: deb822 stanzas (*.sources) and one-line entries (sources.list, *.list).
debian_archives() {
  local codename files=() f
  codename=$(debian_codename)
  [ -f /etc/apt/sources.list ] && files+=(/etc/apt/sources.list)
  for f in /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] && files+=("$f")
  done
  for f in "${files[@]}"; do
    case $f in
    *.sources)
      awk -v codename="$codename" '
        function flush() {
          if (types ~ /(^| )deb( |$)/ && enabled != "no" && uris != "" && keep != "") print uris, keep, (key == "" ? "-" : key)
          types = uris = suites = keep = key = ""; enabled = ""
        }
        function suitelist(s,   n, a, i, out) {
          n = split(s, a, " "); out = ""
          for (i = 1; i <= n; i++)
            if (a[i] == codename || a[i] ~ "^" codename "-(updates|security)$") out = out (out == "" ? "" : ",") a[i]
          return out
        }
        /^[ \t]*#/ { next }
        /^[ \t]*$/ { flush(); next }
        { line = $0; sub(/^[^:]*:[ \t]*/, "", line); name = tolower($0); sub(/:.*/, "", name) }
        name == "types" { types = line }
        name == "uris" { uris = line; sub(/ .*/, "", uris) }
        name == "suites" { keep = suitelist(line) }
        name == "signed-by" { key = line }
        name == "enabled" { enabled = tolower(line) }
        END { flush() }' "$f"
      ;;
    *)
      awk -v codename="$codename" '
        $1 == "deb" {
          key = "-"; i = 2
          if ($2 ~ /^\[/) {
            for (; i <= NF; i++) {
              if ($i ~ /signed-by=/) { key = $i; sub(/.*signed-by=/, "", key); sub(/\]$/, "", key) }
              if ($i ~ /\]$/) { i++; break }
            }
          }
          if ($(i + 1) == codename || $(i + 1) ~ "^" codename "-(updates|security)$") print $i, $(i + 1), key
        }' "$f"
      ;;
    esac
  done
}

debian_main_mirror() {
  local codename
  codename=$(debian_codename)
  debian_archives | awk -v codename="$codename" '{ n = split($2, s, ","); for (i = 1; i <= n; i++) if (s[i] == codename) { print $1; exit } }'
}
