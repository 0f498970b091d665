# Sends a client message about a window to the root, as a pager does:
#   python3 x11_message.py WINDOW TYPE [VALUE...]
# each value a number or an atom's name (at most five). The system tests ask window managers
# this way to maximise, raise or change a window's type.
import ctypes, sys
x = ctypes.CDLL("libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XInternAtom.restype = ctypes.c_ulong
x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x.XDefaultRootWindow.restype = ctypes.c_ulong
x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
class ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("l", ctypes.c_long * 5), ("pad", ctypes.c_long * 12)]
x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                         ctypes.POINTER(ClientMessage)]
d = x.XOpenDisplay(None)
if not d:
    sys.exit("no display")
def value(v):
    try:
        return int(v, 0)
    except ValueError:
        return x.XInternAtom(d, v.encode(), 0)
ev = ClientMessage(type=33, window=int(sys.argv[1], 0), message_type=value(sys.argv[2]), format=32)
for i, v in enumerate(sys.argv[3:8]):
    ev.l[i] = value(v)
SubstructureNotify, SubstructureRedirect = 1 << 19, 1 << 20
x.XSendEvent(d, x.XDefaultRootWindow(d), 0, SubstructureNotify | SubstructureRedirect, ctypes.byref(ev))
x.XSync(d, 0)
