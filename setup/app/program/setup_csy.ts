<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="cs_CZ">
<context>
    <name>setup</name>
    <message>
        <source>Orlo setup</source>
        <translation>Instalace Orlo</translation>
    </message>
    <message>
        <source>%s (version %s)</source>
        <translation>%s (verze %s)</translation>
    </message>
    <message>
        <source>Select language</source>
        <translation>Vyberte jazyk</translation>
    </message>
    <message>
        <source>English</source>
        <translation>Angličtina</translation>
    </message>
    <message>
        <source>Czech</source>
        <translation>Čeština</translation>
    </message>
    <message>
        <source>Select installation type</source>
        <translation>Vyberte typ instalace</translation>
    </message>
    <message>
        <source>Install Orlo Server</source>
        <translation>Instalovat Orlo Server</translation>
    </message>
    <message>
        <source>Install Orlo Client</source>
        <translation>Instalovat Orlo Klient</translation>
    </message>
    <message>
        <source>Uninstall</source>
        <translation>Odinstalovat</translation>
    </message>
    <message>
        <source> Current status </source>
        <translation> Současný stav </translation>
    </message>
    <message>
        <source>Installed Orlo Server (version %s)</source>
        <translation>Nainstalován Orlo Server (verze %s)</translation>
    </message>
    <message>
        <source>Installed Orlo Client</source>
        <translation>Nainstalován Orlo Klient</translation>
    </message>
    <message>
        <source>Please read the following license agreement carefully</source>
        <translation>Pozorně si přečtěte následující licenční smlouvu</translation>
    </message>
    <message>
        <source>I accept the terms in the license agreement</source>
        <translation>Souhlasím s podmínkami licenční smlouvy</translation>
    </message>
    <message>
        <source>I do not accept the terms in the license agreement</source>
        <translation>Nesouhlasím s podmínkami licenční smlouvy</translation>
    </message>
    <message>
        <source>Company name and operator password</source>
        <translation>Název firmy a heslo operátora</translation>
    </message>
    <message>
        <source>Company name:</source>
        <translation>Název firmy:</translation>
    </message>
    <message>
        <source>Your password:</source>
        <translation>Vaše heslo:</translation>
    </message>
    <message>
        <source>Confirmation:</source>
        <translation>Potvrzení:</translation>
    </message>
    <message>
        <source>&lt; Back</source>
        <translation>&lt; Zpět</translation>
    </message>
    <message>
        <source>Next &gt;</source>
        <translation>Další &gt;</translation>
    </message>
    <message>
        <source>Finish</source>
        <translation>Dokončit</translation>
    </message>
    <message>
        <source>Exit</source>
        <translation>Konec</translation>
    </message>
    <message>
        <source>You must enter company name</source>
        <translation>Musíte zadat název firmy</translation>
    </message>
    <message>
        <source>You must enter password</source>
        <translation>Musíte zadat heslo</translation>
    </message>
    <message>
        <source>Invalid password confirmation</source>
        <translation>Chybné potvrzení hesla</translation>
    </message>
    <message>
        <source>Can not open license agreement</source>
        <translation>Nelze otevřít licenční smlouvu</translation>
    </message>
    <message>
        <source>Do you want to terminate the setup</source>
        <translation>Chcete ukončit instalaci</translation>
    </message>
    <message>
        <source>Uninstallation completed</source>
        <translation>Odinstalace dokončena</translation>
    </message>
    <message>
        <source>These items could not be removed:</source>
        <translation>Tyto položky nebylo možné odstranit:</translation>
    </message>
    <message>
        <source>Reboot the computer now?</source>
        <translation>Restartovat počítač nyní?</translation>
    </message>
    <message>
        <source>Information</source>
        <translation>Informace</translation>
    </message>
    <message>
        <source>To install/uninstall Orlo you must have administrators rights&#xd;
Logoff and logon as an administrator and run the setup again&#xd;
&#xd;
The setup will be terminated now</source>
        <translation>K instalaci či odinstalaci Orlo musíte mít práva správce&#xd;
Odhlaste se, přihlaste se jako správce a spusťte instalaci znovu&#xd;
&#xd;
Instalace bude nyní ukončena</translation>
    </message>
    <message>
        <source>Orlo is still running and did not end on request; close it and run the setup again.&#xd;
Still answering:</source>
        <translation>Orlo stále běží a na žádost se neukončilo; ukončete je a spusťte instalaci znovu.&#xd;
Stále odpovídá:</translation>
    </message>
    <message>
        <source>Installation completed&#xd;
&#xd;
Do not forget allow communication on port %d (TCP+UDP)&#xd;
&#xd;
</source>
        <translation>Instalace dokončena&#xd;
&#xd;
Nezapomeňte povolit komunikaci na portu %d (TCP+UDP)&#xd;
&#xd;
</translation>
    </message>
    <message>
        <source>You must have a NON-ADMINISTRATOR user account for using of the software&#xd;
&#xd;
</source>
        <translation>K používání programu musíte mít uživatelský účet BEZ práv správce&#xd;
&#xd;
</translation>
    </message>
    <message>
        <source>Usage: setup [--root FOLDER] [--operator ACCOUNT]</source>
        <translation>Použití: setup [--root SLOŽKA] [--operator ÚČET]</translation>
    </message>
    <message>
        <source>There is no account %s</source>
        <translation>Účet %s neexistuje</translation>
    </message>
</context>
<context>
    <name>orlo</name>
    <message>
        <source>Error</source>
        <translation>Chyba</translation>
    </message>
    <message>
        <source>Confirm</source>
        <translation>Potvrzení</translation>
    </message>
    <message>
        <source>The letter "%1" (U+%2) cannot be stored in the code page %3; write the text without it.</source>
        <translation>Písmeno „%1“ (U+%2) nelze uložit v kódové stránce %3; napište text bez něj.</translation>
    </message>
</context>
<context>
    <name>QPlatformTheme</name>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Zrušit</translation>
    </message>
    <message>
        <source>&amp;Yes</source>
        <translation>&amp;Ano</translation>
    </message>
    <message>
        <source>&amp;No</source>
        <translation>&amp;Ne</translation>
    </message>
</context>
</TS>
