"""What a screen reader sees of a running program over AT-SPI (the bus AT_SPI_BUS_ADDRESS
names), with Debian's python3-pyatspi.

  atspi.py APP dump            one line per object, in tree order: depth, role, name,
                               description, states (focused, enabled...), value, and its
                               rectangle on the screen as x,y,width,height
  atspi.py APP press NAME      performs the first action of the object named NAME
"""
import sys

import pyatspi

STATES = [
    ("focused", pyatspi.STATE_FOCUSED),
    ("focusable", pyatspi.STATE_FOCUSABLE),
    ("enabled", pyatspi.STATE_ENABLED),
    ("showing", pyatspi.STATE_SHOWING),
]


def application(name):
    desktop = pyatspi.Registry.getDesktop(0)
    for app in desktop:
        if app is not None and app.name == name:
            return app
    sys.exit("no application " + name + " among " + ",".join(apps()))


def apps():
    return [app.name for app in pyatspi.Registry.getDesktop(0) if app is not None]


def walk(node, depth=0):
    yield depth, node
    for child in node:
        if child is not None:
            yield from walk(child, depth + 1)


def line(depth, node):
    states = node.getState()
    shown = ",".join(word for word, state in STATES if states.contains(state))
    fields = [str(depth), node.getRoleName(), node.name, node.description, shown]
    try:
        value = node.queryValue()
        fields.append("%g/%g" % (value.currentValue, value.maximumValue))
    except NotImplementedError:
        fields.append("")
    try:
        extents = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        fields.append("%d,%d,%d,%d" % (extents.x, extents.y, extents.width, extents.height))
    except NotImplementedError:
        fields.append("")
    return "\t".join(field.replace("\t", " ").replace("\n", " ") for field in fields)


def main():
    app = application(sys.argv[1])
    if sys.argv[2] == "dump":
        for depth, node in walk(app):
            print(line(depth, node))
    elif sys.argv[2] == "press":
        for _, node in walk(app):
            if node.name == sys.argv[3]:
                node.queryAction().doAction(0)
                return
        sys.exit("nothing named " + sys.argv[3])


main()
