import QtQuick
import QtQuick.Controls
import CorvaneMail

// The window's one stack of pages over the home screen, whoever asked for them (the shell, the
// application, or a page opening the next): the newest page is on top, and back closes it and
// shows the one it was opened over. Each page shows a model of the application state; the
// application decides whether a page may go and frees its model once the page has gone.
StackView {
    id: stack

    property CorvaneMailApp app: null

    // Pushes the page made from `component` with `properties` over every other, showing `model`,
    // and gives it a back action that closes it.
    function open(component, model, properties) {
        let page = null
        const closeThis = function () { stack.close(page, model) }
        page = stack.push(component, Object.assign({backAction: closeThis}, properties), StackView.Immediate)
        // A page that could not be made leaves no model behind.
        if (!page && stack.app)
            stack.app.releasePage(model)
    }

    // Only the top page closes: a page below another waits until it is on top again.
    function close(page, model) {
        if (!page || page !== stack.currentItem)
            return
        if (stack.app && !stack.app.leavePage(model))
            return
        // A stack view keeps its last page on pop.
        if (stack.depth > 1)
            stack.pop(StackView.Immediate)
        else
            stack.clear(StackView.Immediate)
        if (stack.app)
            stack.app.releasePage(model)
    }

    objectName: "pageStack"
    visible: depth > 0
}
