#!/bin/sh
# Adds to the installer that wixl made what wixl cannot write:
# - the install folder at the end of the system's PATH while the feature Path
#   is installed (wixl has no Environment element);
# - the texts in Polish where the user's Windows is Polish (UserLanguageID
#   1045): actions that set each text's property to its Polish one before
#   anything uses it (wixl cannot make such an action), and the conditions of
#   the two Start menu entries, whose comment is not a formatted field.
# usage: msi-additions.sh MSIBUILD FILE.msi
set -eu
msibuild=$1
msi=$2
polish="UserLanguageID = 1045"
set -- \
    -q "CREATE TABLE \`Environment\` (\`Environment\` CHAR(72) NOT NULL, \`Name\` CHAR(255) NOT NULL LOCALIZABLE, \`Value\` CHAR(255) LOCALIZABLE, \`Component_\` CHAR(72) NOT NULL PRIMARY KEY \`Environment\`)" \
    -q "INSERT INTO \`Environment\` (\`Environment\`, \`Name\`, \`Value\`, \`Component_\`) VALUES ('Path', '=-*PATH', '[~];[INSTALLDIR]', 'ConvertersOnPath')" \
    -q "INSERT INTO \`InstallExecuteSequence\` (\`Action\`, \`Sequence\`) VALUES ('RemoveEnvironmentStrings', 3300)" \
    -q "INSERT INTO \`InstallExecuteSequence\` (\`Action\`, \`Sequence\`) VALUES ('WriteEnvironmentStrings', 5200)" \
    -q "UPDATE \`Component\` SET \`Condition\` = '$polish' WHERE \`Component\` = 'StartMenuPolish'" \
    -q "UPDATE \`Component\` SET \`Condition\` = 'NOT ($polish)' WHERE \`Component\` = 'StartMenuEnglish'"
sequence=10
for property in FileTypeText ConvertVerbText; do
    for table in InstallExecuteSequence InstallUISequence; do
        set -- "$@" -q "INSERT INTO \`$table\` (\`Action\`, \`Condition\`, \`Sequence\`) VALUES ('Polish$property', '$polish', $sequence)"
    done
    # The Polish text is the installer's own property: msibuild 0.101
    # crashes on some texts beyond ASCII, and so does wixl 0.101 on some
    # (such as a Polish refusal to downgrade, which stays English).
    set -- "$@" -q "INSERT INTO \`CustomAction\` (\`Action\`, \`Type\`, \`Source\`, \`Target\`) VALUES ('Polish$property', 51, '$property', '[${property}Polish]')"
    sequence=$((sequence + 1))
done
# One query a call: msibuild 0.101 crashes on a long row of them.
while [ $# -gt 0 ]; do
    "$msibuild" "$msi" "$1" "$2"
    shift 2
done
