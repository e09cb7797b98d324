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
</context>
</TS>
