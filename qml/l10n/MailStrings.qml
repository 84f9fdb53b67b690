pragma Singleton
import QtQml
import CorvaneMail

// Every text a screen shows goes through mailText. Reading activeLanguage here makes each
// binding that calls mailText depend on it, so a language change re-evaluates them all.
QtObject {
    readonly property string activeLanguage: MailLanguageScope.activeLanguage

    function mailText(source) {
        return MailLanguageScope.lookup(source, activeLanguage)
    }
}
