# Sourced by scripts/deps.sh: finds the services that an installation enabled
# at boot, and disables them again. Works where systemd is not running (a
# container, a chroot): enabling and disabling only change links under /etc.
#   enabled_at_boot                   prints one line per service enabled now
#   disable_new_boot_services BEFORE  disables and stops those not in BEFORE

# systemd units (the links in /etc/systemd/system/*.wants) as NAME.service,
# init scripts (the start links of runlevels 2 to 5) as init.d/NAME.
enabled_at_boot() {
  local link
  for link in /etc/systemd/system/*.wants/* /etc/rc[2345].d/S[0-9][0-9]*; do
    [ -L "$link" ] || continue
    case $link in
    /etc/rc*) echo "init.d/${link##*/S[0-9][0-9]}" ;;
    *) echo "${link##*/}" ;;
    esac
  done | sort -u
}

# True for the units of systemd itself (a console's getty, say), which come
# along when a package pulls systemd in: the init system's, not a daemon to stop.
from_init_system() {
  local template=${1/@*./@.} path
  for path in "/lib/systemd/system/$template" "/usr/lib/systemd/system/$template"; do
    dpkg -S "$path" 2>/dev/null | grep -q '^systemd: ' && return 0
  done
  return 1
}

disable_new_boot_services() {
  local before=$1 service new=() names=()
  while read -r service; do
    [ -n "$service" ] && new+=("$service")
  done < <(comm -13 <(printf '%s\n' "$before") <(enabled_at_boot))
  for service in "${new[@]}"; do
    case $service in
    init.d/*)
      # An init script of the same name as a unit goes with it below.
      [[ " ${new[*]} " == *" ${service#init.d/}.service "* ]] && continue
      $sudo update-rc.d "${service#init.d/}" disable >/dev/null 2>&1 || true
      names+=("${service#init.d/} (init script)")
      ;;
    *)
      from_init_system "$service" && continue
      if command -v systemctl >/dev/null; then
        $sudo systemctl disable --quiet "$service" 2>/dev/null || true
        # Stopping needs a running systemd; policy-rc.d kept it from starting anyway.
        [ -d /run/systemd/system ] && $sudo systemctl stop "$service" 2>/dev/null || true
      else
        $sudo deb-systemd-helper disable "$service" >/dev/null 2>&1 || true
        [ -x "/etc/init.d/${service%.service}" ] &&
          $sudo update-rc.d "${service%.service}" disable >/dev/null 2>&1 || true
      fi
      names+=("$service")
      ;;
    esac
  done
  [ ${#names[@]} -gt 0 ] || return 0
  echo "disabled and stopped ${names[*]}, which the packages just installed enable at boot; the tests and benchmarks start their own" >&2
}
