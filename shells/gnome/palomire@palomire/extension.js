// Palomire in GNOME Shell's background.
//
// GNOME Shell composes the desktop itself: no client can put a window under its top bar and
// its windows. This extension does it for the wallpaper. `palomire /s` connects to the socket
// the extension listens on ($XDG_RUNTIME_DIR/palomire-shell-<display>) and asks it to start the
// wallpaper; the extension starts the same program as a client it can tell apart (on Wayland
// through Meta.WaylandClient, on X11 by its process id), hides that program's windows, and
// shows each of them through a clone in the background group, under the windows, the top bar
// and the desktop icons, and in the overview's workspaces. The windows never take the focus
// and are kept out of the overview, the dash and the window switcher. Whether anything of the
// meadow can be seen (no maximised or full-screen window over every monitor, the screen neither
// locked nor blanked) goes to the program on its standard input, one "seen 1" or "seen 0" line
// on each change, and the program sleeps while it is unseen.
//
// Only a process of the shell's own user is listened to. The program started is the one that
// asked (its /proc/PID/exe), with the words it sent, never through a shell.
/* exported init */

const {Clutter, Gio, GLib, Meta} = imports.gi;
const Main = imports.ui.main;
const Workspace = imports.ui.workspace;

const encoder = new TextEncoder();

function socketPath() {
    const runtime = GLib.getenv('XDG_RUNTIME_DIR');
    let display = Meta.is_wayland_compositor() ? GLib.getenv('WAYLAND_DISPLAY') : GLib.getenv('DISPLAY');
    if (!runtime || !display)
        return null;
    display = display.substring(display.lastIndexOf('/') + 1);
    return `${runtime}/palomire-shell-${display}`;
}

function send(stream, line) {
    try {
        stream.write_all(encoder.encode(`${line}\n`), null);
        return true;
    } catch (e) {
        return false;
    }
}

// One connection of a `palomire /s` that asked for the wallpaper.
class Requester {
    constructor(host, connection) {
        this._host = host;
        this._connection = connection;
        this._cancellable = new Gio.Cancellable();
        this._input = new Gio.DataInputStream({base_stream: connection.get_input_stream()});
        const credentials = connection.get_socket().get_credentials();
        this.pid = credentials.get_unix_pid();
        this._readNext();
    }

    reply(line) {
        return send(this._connection.get_output_stream(), line);
    }

    close() {
        if (!this._connection)
            return;
        this._cancellable.cancel();
        try {
            this._connection.close(null);
        } catch (e) {
        }
        this._connection = null;
        this._host.requesterGone(this);
    }

    _readNext() {
        this._input.read_line_async(GLib.PRIORITY_DEFAULT, this._cancellable, (stream, result) => {
            let line = null;
            try {
                [line] = stream.read_line_finish_utf8(result);
            } catch (e) {
                line = null;
            }
            if (line === null) {
                this.close();
                return;
            }
            if (line.length > 4096) {
                this.close();
                return;
            }
            this._host.request(this, line);
            if (this._connection)
                this._readNext();
        });
    }
}

class PalomireHost {
    enable() {
        this._requesters = new Set();
        this._owner = null;       // the requester whose wallpaper runs
        this._process = null;     // the wallpaper's process
        this._client = null;      // its Meta.WaylandClient on Wayland
        this._pid = 0;
        this._windows = new Map(); // MetaWindow -> {actor, clone, ids}
        this._overviewClones = [];
        this._seen = null;
        this._uid = new Gio.Credentials().get_unix_user();

        this._listen();

        global.display.connectObject(
            'window-created', (display, window) => this._consider(window),
            'restacked', () => this._updateSeen(),
            'notify::focus-window', () => this._keepFocusAway(),
            this);
        global.workspace_manager.connectObject('active-workspace-changed', () => this._updateSeen(), this);
        Main.layoutManager.connectObject('monitors-changed', () => this._placeAll(), this);
        Main.overview.connectObject('showing', () => this._decorateOverview(), this);
        Main.sessionMode.connectObject('updated', () => this._updateSeen(), this);
        // A background made anew (another picture, a monitor added) goes above the clones.
        const group = Main.layoutManager._backgroundGroup;
        try {
            group.connectObject('child-added', () => this._raiseClones(), this);
        } catch (e) {
            group.connectObject('actor-added', () => this._raiseClones(), this); // before Clutter 12
        }

        // Workspaces the overview makes later show the meadow too.
        const host = this;
        this._originalInit = Workspace.WorkspaceBackground.prototype._init;
        const original = this._originalInit;
        Workspace.WorkspaceBackground.prototype._init = function (...args) {
            original.apply(this, args);
            host._decorateWorkspace(this);
        };
        this._timer = GLib.timeout_add_seconds(GLib.PRIORITY_DEFAULT, 1, () => {
            this._updateSeen();
            return GLib.SOURCE_CONTINUE;
        });
    }

    disable() {
        if (this._timer)
            GLib.source_remove(this._timer);
        this._timer = 0;
        Workspace.WorkspaceBackground.prototype._init = this._originalInit;
        global.display.disconnectObject(this);
        global.workspace_manager.disconnectObject(this);
        Main.layoutManager.disconnectObject(this);
        Main.overview.disconnectObject(this);
        Main.sessionMode.disconnectObject(this);
        Main.layoutManager._backgroundGroup.disconnectObject(this);
        this._stopWallpaper();
        for (const window of [...this._windows.keys()])
            this._release(window);
        for (const requester of [...this._requesters])
            requester.close();
        if (this._service) {
            this._service.stop();
            this._service.close();
            this._service = null;
        }
        if (this._path)
            this._removeSocket();
    }

    // ---- The socket ----

    _removeSocket() {
        try {
            Gio.File.new_for_path(this._path).delete(null);
        } catch (e) {
        }
    }

    _listen() {
        this._path = socketPath();
        if (!this._path)
            return;
        // A socket left by a shell that ended without disabling its extensions.
        this._removeSocket();
        this._service = new Gio.SocketService();
        try {
            this._service.add_address(Gio.UnixSocketAddress.new(this._path), Gio.SocketType.STREAM,
                Gio.SocketProtocol.DEFAULT, null);
        } catch (e) {
            log(`Palomire: cannot listen on ${this._path}: ${e.message}`);
            this._service = null;
            return;
        }
        this._service.connect('incoming', (service, connection) => {
            let credentials = null;
            try {
                credentials = connection.get_socket().get_credentials();
            } catch (e) {
            }
            if (!credentials || credentials.get_unix_user() !== this._uid) {
                connection.close(null);
                return true;
            }
            this._requesters.add(new Requester(this, connection));
            return true;
        });
        this._service.start();
    }

    requesterGone(requester) {
        this._requesters.delete(requester);
        if (requester === this._owner) {
            this._owner = null;
            this._stopWallpaper();
        }
    }

    request(requester, line) {
        const words = line.split(' ');
        if (words[0] === 'stop' && requester === this._owner) {
            this._stopWallpaper();
        } else if (words[0] === 'start' && words.length >= 2) {
            let args;
            try {
                args = words.slice(2).map(decodeURIComponent);
            } catch (e) {
                requester.reply('refused the request could not be read');
                return;
            }
            const replace = words[1] === '1';
            if (this._process && !replace) {
                requester.reply(`held ${this._pid}`);
                return;
            }
            this._start(requester, args, replace);
        }
    }

    // ---- The wallpaper's process ----

    // replace: the wallpaper takes the display's place from any other (one this extension did
    // not start: left by a shell that restarted in place, or started without the extension).
    _start(requester, args, replace) {
        let program;
        try {
            program = GLib.file_read_link(`/proc/${requester.pid}/exe`);
        } catch (e) {
            requester.reply('refused the asking program cannot be found');
            return;
        }
        if (this._process) {
            // --replace: the running one ends the usual way, then the new one starts.
            // The one it replaces ends as a replaced wallpaper does, with status 0.
            const old = this._process;
            const oldOwner = this._owner;
            this._owner = null;
            if (oldOwner) {
                oldOwner.reply('ended 0');
                oldOwner.close();
            }
            this._whenEnded = () => this._start(requester, args, false);
            old.send_signal(15);
            return;
        }
        const launcher = new Gio.SubprocessLauncher({flags: Gio.SubprocessFlags.STDIN_PIPE});
        launcher.setenv('PALOMIRE_SHELL_CHILD', '1', true);
        const argv = [program, '/s', ...(replace ? ['--replace'] : []), ...args];
        let process = null;
        try {
            if (Meta.is_wayland_compositor()) {
                // GNOME Shell 44 added the context as the first argument.
                this._client = Meta.WaylandClient.new.length >= 2
                    ? Meta.WaylandClient.new(global.context, launcher)
                    : Meta.WaylandClient.new(launcher);
                process = this._client.spawnv(global.display, argv);
            } else {
                process = launcher.spawnv(argv);
            }
        } catch (e) {
            this._client = null;
            requester.reply(`refused ${e.message.replace(/\n/g, ' ')}`);
            return;
        }
        this._process = process;
        this._owner = requester;
        this._pid = Number(process.get_identifier());
        this._seen = null;
        requester.reply(`started ${this._pid}`);
        this._updateSeen();
        process.wait_async(null, (p, result) => {
            try {
                p.wait_finish(result);
            } catch (e) {
            }
            let status = 1;
            if (p.get_if_exited())
                status = p.get_exit_status();
            else if (p.get_if_signaled())
                status = 128 + p.get_term_sig();
            if (this._process === p)
                this._ended(status);
        });
    }

    _ended(status) {
        for (const window of [...this._windows.keys()])
            this._release(window);
        const owner = this._owner;
        this._process = null;
        this._client = null;
        this._owner = null;
        this._pid = 0;
        if (owner) {
            owner.reply(`ended ${status}`);
            owner.close();
        }
        const next = this._whenEnded;
        this._whenEnded = null;
        if (next)
            next();
    }

    _stopWallpaper() {
        if (this._process)
            this._process.send_signal(15);
    }

    _tell(seen) {
        if (!this._process || this._seen === seen)
            return;
        const input = this._process.get_stdin_pipe();
        if (input && send(input, seen ? 'seen 1' : 'seen 0'))
            this._seen = seen;
    }

    // ---- Its windows ----

    _isOurs(window) {
        if (!this._process || !window)
            return false;
        if (this._windows.has(window))
            return true;
        try {
            if (this._client)
                return this._client.owns_window(window);
            return window.get_pid() === this._pid;
        } catch (e) {
            return false;
        }
    }

    _consider(window) {
        if (!this._isOurs(window) || this._windows.has(window))
            return;
        const entry = {actor: null, clone: null};
        this._windows.set(window, entry);
        if (this._client)
            this._client.hide_from_window_list(window);
        window.stick();
        window.connectObject(
            'shown', () => this._place(window),
            'notify::title', () => this._place(window),
            'size-changed', () => this._place(window),
            'unmanaged', () => this._release(window),
            this);
        this._keepFocusAway();
        // The actor comes once the window is mapped.
        const attach = () => {
            if (!this._windows.has(window))
                return GLib.SOURCE_REMOVE;
            const actor = window.get_compositor_private();
            if (!actor)
                return GLib.SOURCE_CONTINUE;
            this._attach(window, actor);
            return GLib.SOURCE_REMOVE;
        };
        if (attach() === GLib.SOURCE_CONTINUE)
            entry.attachTimer = GLib.timeout_add(GLib.PRIORITY_DEFAULT, 50, () => {
                const again = attach();
                if (again === GLib.SOURCE_REMOVE)
                    entry.attachTimer = 0;
                return again;
            });
    }

    _attach(window, actor) {
        const entry = this._windows.get(window);
        entry.actor = actor;
        actor.hide();
        actor.connectObject(
            'notify::visible', () => {
                if (actor.visible && this._windows.has(window))
                    actor.hide();
            },
            'destroy', () => {
                entry.actor = null;
            },
            this);
        const clone = new Clutter.Clone({source: actor, reactive: false});
        Main.layoutManager._backgroundGroup.add_child(clone);
        entry.clone = clone;
        this._raiseClones();
        this._place(window);
        this._decorateOverview();
    }

    _release(window) {
        const entry = this._windows.get(window);
        if (!entry)
            return;
        this._windows.delete(window);
        if (entry.attachTimer)
            GLib.source_remove(entry.attachTimer);
        window.disconnectObject(this);
        if (entry.actor) {
            entry.actor.disconnectObject(this);
            if (!window.minimized)
                entry.actor.show();
        }
        if (entry.clone)
            entry.clone.destroy();
        this._overviewClones = this._overviewClones.filter(c => {
            if (c.window !== window)
                return true;
            c.holder.destroy();
            return false;
        });
    }

    // The monitor a window belongs to: a Wayland window per output names its output's place in
    // its title ("Palomire wallpaper X Y"); an X11 window covers the whole screen (-1).
    _monitorOf(window) {
        const match = /^Palomire wallpaper (-?\d+) (-?\d+)$/.exec(window.get_title() || '');
        if (!match)
            return -1;
        const x = Number(match[1]), y = Number(match[2]);
        const monitors = Main.layoutManager.monitors;
        const index = monitors.findIndex(m => m.x === x && m.y === y);
        return index >= 0 ? index : Main.layoutManager.primaryIndex;
    }

    // Where a window's picture shows: its monitor, or the whole screen for an X11 window.
    _areaOf(window) {
        const index = this._monitorOf(window);
        if (index >= 0 && Main.layoutManager.monitors[index]) {
            const m = Main.layoutManager.monitors[index];
            return {x: m.x, y: m.y, width: m.width, height: m.height};
        }
        const [width, height] = global.display.get_size();
        return {x: 0, y: 0, width, height};
    }

    // The window itself is hidden, and the shell may keep it from under its top bar: the clone
    // shows the picture over the whole of its area wherever the window stands.
    _place(window) {
        const entry = this._windows.get(window);
        if (!entry || !entry.clone)
            return;
        const area = this._areaOf(window);
        entry.clone.set_position(area.x, area.y);
        entry.clone.set_size(area.width, area.height);
        for (const c of this._overviewClones)
            if (c.window === window)
                c.follow();
    }

    _placeAll() {
        for (const window of this._windows.keys())
            this._place(window);
        this._updateSeen();
    }

    _raiseClones() {
        const group = Main.layoutManager._backgroundGroup;
        for (const entry of this._windows.values())
            if (entry.clone && entry.clone.get_parent() === group)
                group.set_child_above_sibling(entry.clone, null);
    }

    _keepFocusAway() {
        const focus = global.display.focus_window;
        if (!focus || !this._isOurs(focus))
            return;
        const time = global.get_current_time();
        const workspace = global.workspace_manager.get_active_workspace();
        const others = global.display.get_tab_list(Meta.TabList.NORMAL_ALL, workspace)
            .filter(w => !this._isOurs(w));
        if (others.length > 0)
            others[0].activate(time);
        else
            global.display.unset_input_focus(time);
    }

    // ---- The overview's workspaces ----

    _decorateOverview() {
        const visit = actor => {
            if (actor instanceof Workspace.WorkspaceBackground)
                this._decorateWorkspace(actor);
            else
                actor.get_children().forEach(visit);
        };
        visit(Main.overview._overview ?? Main.uiGroup);
    }

    _decorateWorkspace(background) {
        const index = background._monitorIndex;
        const group = background._backgroundGroup;
        const monitor = Main.layoutManager.monitors[index];
        if (!group || !monitor)
            return;
        for (const [window, entry] of this._windows) {
            if (!entry.actor)
                continue;
            if (this._overviewClones.some(c => c.window === window && c.group === group))
                continue;
            const own = this._monitorOf(window);
            if (own >= 0 && own !== index)
                continue;
            // The part of the window over this monitor, scaled as the workspace scales its
            // background.
            const holder = new Clutter.Actor({x_expand: true, y_expand: true, reactive: false});
            const clone = new Clutter.Clone({source: entry.actor, reactive: false});
            holder.add_child(clone);
            const follow = () => {
                const area = this._areaOf(window);
                clone.set_position(area.x - monitor.x, area.y - monitor.y);
                clone.set_size(area.width, area.height);
                if (holder.width > 0 && holder.height > 0)
                    holder.set_scale(holder.width / monitor.width, holder.height / monitor.height);
            };
            holder.connect('notify::width', follow);
            holder.connect('notify::height', follow);
            follow();
            group.add_child(holder);
            group.set_child_above_sibling(holder, null);
            const record = {window, group, holder, follow};
            holder.connect('destroy', () => {
                this._overviewClones = this._overviewClones.filter(c => c !== record);
            });
            this._overviewClones.push(record);
        }
    }

    // ---- Seen or not ----

    _computeSeen() {
        if (Main.sessionMode.isLocked)
            return false;
        if (Main.screenShield && Main.screenShield.active)
            return false;
        const monitorManager = global.backend.get_monitor_manager();
        const power = monitorManager.power_save_mode;
        if (power !== undefined && power > 0)
            return false;
        if (Main.overview.visible)
            return true;
        const workspace = global.workspace_manager.get_active_workspace();
        const covered = new Set();
        for (const actor of global.get_window_actors()) {
            const window = actor.meta_window;
            if (!window || this._isOurs(window) || window.minimized || !window.showing_on_its_workspace())
                continue;
            if (!window.located_on_workspace(workspace))
                continue;
            if (window.is_fullscreen() || window.get_maximized() === Meta.MaximizeFlags.BOTH)
                covered.add(window.get_monitor());
        }
        return Main.layoutManager.monitors.some((m, i) => !covered.has(i));
    }

    _updateSeen() {
        if (this._process)
            this._tell(this._computeSeen());
    }
}

function init() {
    return new PalomireHost();
}
