// A plain GTK window for the GNOME test: a title bar and a still, light grey inside, so that a
// screenshot tells it from the moving meadow. gjs gnome_window.js TITLE
imports.gi.versions.Gtk = '3.0';
const {Gtk} = imports.gi;
Gtk.init(null);
const window = new Gtk.Window({title: ARGV[0] || 'A window over the meadow'});
window.set_default_size(480, 300);
window.add(new Gtk.Label({label: ''}));
window.connect('destroy', () => Gtk.main_quit());
window.show_all();
Gtk.main();
