# Sourced by the checks that start the app as a new user would (scripts/check-run,
# scripts/check-install): a fresh home under $work, a desktop keyring on a session bus of its own,
# unlocked, and what an earlier run left: the local service's account, and the app's session for
# it in the keyring. Sets bus_pid and keyring_pid for the caller to stop, and token.
fresh_home() {
    export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share"
    export XDG_CACHE_HOME="$work/home/.cache" XDG_STATE_HOME="$work/home/.local/state" XDG_RUNTIME_DIR="$work/runtime"
    mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_STATE_HOME"
    mkdir -m 0700 "$XDG_RUNTIME_DIR"
    unset VORLIX_SERVICE_URL VORLIX_RESOURCES_DIR

    dbus-daemon --session --nofork --nopidfile --print-address=3 --address="unix:path=$XDG_RUNTIME_DIR/bus" 3>"$work/bus-address" &
    bus_pid=$!
    for _ in $(seq 100); do
        [ -s "$work/bus-address" ] && break
        sleep 0.05
    done
    DBUS_SESSION_BUS_ADDRESS=$(head -n 1 "$work/bus-address")
    export DBUS_SESSION_BUS_ADDRESS
    printf 'fresh-home' | gnome-keyring-daemon --foreground --unlock --components=secrets >"$work/keyring.log" 2>&1 &
    keyring_pid=$!

    local data="$XDG_CACHE_HOME/vorlix/local-service"
    mkdir -p -m 0700 "$data"
    token="local-fresh-home-$(od -An -N12 -tx1 /dev/urandom | tr -d ' \n')"
    (umask 077 && printf '{"id":"test-user","email":"test-user@example.com","session_token":"%s"}' "$token" >"$data/account.json")
    # The keyring takes its name on the bus a moment after it starts.
    local stored=""
    for _ in $(seq 100); do
        if printf '{"environment":{"environment_type":"local","local_port":3000},"session_token":"%s"}' "$token" \
            | secret-tool store --label="Vorlix" xdg:schema app.vorlix.GenericPassword service app.vorlix.vorlix account sessionToken 2>/dev/null; then
            stored=yes
            break
        fi
        sleep 0.1
    done
    [ -n "$stored" ]
}

# Removes $work with the fresh home. After a failure the app, its agents and its simulator may
# still run (they are not all in the launcher's process group) and write into the home: whatever
# runs with it is ended first.
remove_fresh_home() {
    if [ "${HOME:-}" = "$work/home" ]; then
        local dir pid
        for dir in /proc/[0-9]*; do
            pid=${dir#/proc/}
            [ "$pid" != $$ ] && [ "$pid" != "$BASHPID" ] || continue
            if tr '\0' '\n' 2>/dev/null <"$dir/environ" | grep -qxF "HOME=$HOME"; then
                kill -9 "$pid" 2>/dev/null || true
            fi
        done
    fi
    for _ in 1 2 3 4 5; do
        rm -rf "$work" 2>/dev/null && return
        sleep 0.5
    done
    rm -rf "$work"
}
