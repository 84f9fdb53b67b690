import QtQuick
import CorvaneMail

// A row of controls on one capsule glass surface with 4 of padding.
TarnGlassSurface {
    id: toolbar

    default property alias controls: row.data
    property real spacing: 4

    radius: 999
    padding: 4
    Accessible.role: Accessible.ToolBar

    Row {
        id: row
        spacing: toolbar.spacing
    }
}
