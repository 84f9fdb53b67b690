import QtQuick

// A pill that always carries its category's icon (`icon.name`).
TarnGlassPill {
}
