<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="fr_CA" sourcelanguage="en">
<context>
    <name>EverifyWindow</name>
    <message>
        <source>[Email Verification] - Hollowquay BETA v1.1</source>
        <translation>[Vérification du courriel] - Hollowquay BETA v1.1</translation>
    </message>
    <message>
        <source>Hollowquay</source>
        <translation>Hollowquay</translation>
    </message>
    <message>
        <source>Are you really who you say you are?</source>
        <translation>Êtes-vous bien qui vous dites être&#x202f;?</translation>
    </message>
    <message>
        <source>Thanks for becoming a new member of Hollowquay! However, we need to make sure that the email address you provided belongs to you. You will be sent an e-mail that has a Verfication Code that needs to be entered in the space below.</source>
        <translation>Merci d’être devenu membre de Hollowquay&#x202f;! Nous devons cependant nous assurer que l’adresse courriel que vous avez fournie vous appartient. Vous recevrez un courriel contenant un code de vérification à inscrire ci-dessous.</translation>
    </message>
    <message>
        <source>Code:</source>
        <translation>Code&#xa0;:</translation>
    </message>
    <message>
        <source>PLEASE NOTE: If you did not recieve your e-mail you can click &apos;Send Email Again&apos; button and we will manually send you the code.</source>
        <translation>VEUILLEZ NOTER&#xa0;: si vous n’avez pas reçu le courriel, cliquez sur le bouton «&#xa0;Renvoyer le courriel&#xa0;» et nous vous enverrons le code nous-mêmes.</translation>
    </message>
    <message>
        <source>Verify</source>
        <translation>Vérifier</translation>
    </message>
    <message>
        <source>Send Email Again</source>
        <translation>Renvoyer le courriel</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Annuler</translation>
    </message>
</context>
<context>
    <name>LoginWindow</name>
    <message>
        <source>[Login] - Hollowquay BETA v1.1</source>
        <translation>[Connexion] - Hollowquay BETA v1.1</translation>
    </message>
    <message>
        <source>Hollowquay</source>
        <translation>Hollowquay</translation>
    </message>
    <message>
        <source>Not a member? Join Today!</source>
        <translation>Pas encore membre&#x202f;? Inscrivez-vous&#x202f;!</translation>
    </message>
    <message>
        <source>Username:</source>
        <translation>Nom d’utilisateur&#xa0;:</translation>
    </message>
    <message>
        <source>Password:</source>
        <translation>Mot de passe&#xa0;:</translation>
    </message>
    <message>
        <source>Forgot your password?</source>
        <translation>Mot de passe oublié&#x202f;?</translation>
    </message>
    <message>
        <source>Login</source>
        <translation>Connexion</translation>
    </message>
    <message>
        <source>Exit</source>
        <translation>Quitter</translation>
    </message>
    <message>
        <source>Connecting to the Hollowquay service…</source>
        <translation>Connexion au service Hollowquay…</translation>
    </message>
</context>
<context>
    <name>NewMemberWizard</name>
    <message>
        <source>[New Member] - Hollowquay BETA v1.1</source>
        <translation>[Nouveau membre] - Hollowquay BETA v1.1</translation>
    </message>
    <message>
        <source>Hollowquay</source>
        <translation>Hollowquay</translation>
    </message>
    <message>
        <source>1. Terms of Use</source>
        <translation>1. Conditions d’utilisation</translation>
    </message>
    <message>
        <source>2. Select Username</source>
        <translation>2. Nom d’utilisateur</translation>
    </message>
    <message>
        <source>3. Profile Details</source>
        <translation>3. Profil</translation>
    </message>
    <message>
        <source>4. Finish</source>
        <translation>4. Terminer</translation>
    </message>
    <message>
        <source>Step 1</source>
        <translation>Étape 1</translation>
    </message>
    <message>
        <source>Welcome to Hollowquay!</source>
        <translation>Bienvenue chez Hollowquay&#x202f;!</translation>
    </message>
    <message>
        <source>This is the listings editor software for your free online classifieds. You must agree to the terms of use before becoming a member. Read them below and click accept to continue.</source>
        <translation>Voici le logiciel de rédaction de vos petites annonces gratuites en ligne. Vous devez accepter les conditions d’utilisation avant de devenir membre. Lisez-les ci-dessous, puis cliquez sur Accepter pour continuer.</translation>
    </message>
    <message>
        <source>Terms of Use</source>
        <translation>Conditions d’utilisation</translation>
    </message>
    <message>
        <source>Step 2</source>
        <translation>Étape 2</translation>
    </message>
    <message>
        <source>Please enter a username:</source>
        <translation>Veuillez choisir un nom d’utilisateur&#xa0;:</translation>
    </message>
    <message>
        <source>Username</source>
        <translation>Nom d’utilisateur</translation>
    </message>
    <message>
        <source>Step 3</source>
        <translation>Étape 3</translation>
    </message>
    <message>
        <source>The username _ is available for use. Please fill in your profile information below:</source>
        <translation>Le nom d’utilisateur _ est libre. Veuillez remplir votre profil ci-dessous&#xa0;:</translation>
    </message>
    <message>
        <source>Password:</source>
        <translation>Mot de passe&#xa0;:</translation>
    </message>
    <message>
        <source>Confirm Above:</source>
        <translation>Confirmez&#xa0;:</translation>
    </message>
    <message>
        <source>First Name:</source>
        <translation>Prénom&#xa0;:</translation>
    </message>
    <message>
        <source>Last Name:</source>
        <translation>Nom&#xa0;:</translation>
    </message>
    <message>
        <source>Country:</source>
        <translation>Pays&#xa0;:</translation>
    </message>
    <message>
        <source>Province / State:</source>
        <translation>Province / État&#xa0;:</translation>
    </message>
    <message>
        <source>City / Town:</source>
        <translation>Ville&#xa0;:</translation>
    </message>
    <message>
        <source>Located In:</source>
        <translation>Situé à&#xa0;:</translation>
    </message>
    <message>
        <source>Email:</source>
        <translation>Courriel&#xa0;:</translation>
    </message>
    <message>
        <source>NOTE: An e-mail will be sent to this address within 24 hours with a verification code.</source>
        <translation>REMARQUE&#xa0;: un courriel contenant un code de vérification sera envoyé à cette adresse d’ici 24 heures.</translation>
    </message>
    <message>
        <source>Phone:</source>
        <translation>Téléphone&#xa0;:</translation>
    </message>
    <message>
        <source>Step 4</source>
        <translation>Étape 4</translation>
    </message>
    <message>
        <source>Congratulations!</source>
        <translation>Félicitations&#x202f;!</translation>
    </message>
    <message>
        <source>You are now a member of Hollowquay, you can now login and post, edit or delete listings. You can also change your contact details by editing your profile. Enjoy!</source>
        <translation>Vous êtes maintenant membre de Hollowquay&#xa0;: vous pouvez vous connecter et publier, modifier ou supprimer des annonces. Vous pouvez aussi changer vos coordonnées en modifiant votre profil. Bonne vente&#x202f;!</translation>
    </message>
    <message>
        <source>REMEMBER: This is the BETA version of this software and there may be issues that have not been addressed yet. Please contact us if any issues or suggestions arise.</source>
        <translation>RAPPEL&#xa0;: ceci est la version BETA du logiciel et certains problèmes n’ont peut-être pas encore été réglés. Écrivez-nous pour tout problème ou toute suggestion.</translation>
    </message>
    <message>
        <source>&lt;&lt; Previous</source>
        <translation>&lt;&lt; Précédent</translation>
    </message>
    <message>
        <source>Next &gt;&gt;</source>
        <translation>Suivant &gt;&gt;</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Annuler</translation>
    </message>
</context>
<context>
    <name>ReconnectWindow</name>
    <message>
        <source>Re-Connect to Server</source>
        <translation>Reconnexion au serveur</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Annuler</translation>
    </message>
</context>
<context>
    <name>hq::account::EditProfileWindow</name>
    <message>
        <source>[Edit Profile] - Hollowquay BETA v1.1</source>
        <translation>[Modifier le profil] - Hollowquay BETA v1.1</translation>
    </message>
    <message>
        <source>Hollowquay</source>
        <translation>Hollowquay</translation>
    </message>
    <message>
        <source>Need to make some changes?</source>
        <translation>Des changements à faire&#x202f;?</translation>
    </message>
    <message>
        <source>If interested buyers want to contact you about your listings then they will need your most up-to-date contact information. Make sure all the fields below are correct.</source>
        <translation>Les acheteurs intéressés par vos annonces ont besoin de vos coordonnées à jour pour vous joindre. Vérifiez que tous les champs ci-dessous sont exacts.</translation>
    </message>
    <message>
        <source>Username:</source>
        <translation>Nom d’utilisateur&#xa0;:</translation>
    </message>
    <message>
        <source>Username</source>
        <translation>Nom d’utilisateur</translation>
    </message>
    <message>
        <source>Password:</source>
        <translation>Mot de passe&#xa0;:</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>Mot de passe</translation>
    </message>
    <message>
        <source>First Name:</source>
        <translation>Prénom&#xa0;:</translation>
    </message>
    <message>
        <source>First Name</source>
        <translation>Prénom</translation>
    </message>
    <message>
        <source>Last Name:</source>
        <translation>Nom&#xa0;:</translation>
    </message>
    <message>
        <source>Last Name</source>
        <translation>Nom</translation>
    </message>
    <message>
        <source>Country:</source>
        <translation>Pays&#xa0;:</translation>
    </message>
    <message>
        <source>Country</source>
        <translation>Pays</translation>
    </message>
    <message>
        <source>Province / State:</source>
        <translation>Province / État&#xa0;:</translation>
    </message>
    <message>
        <source>Province / State</source>
        <translation>Province / État</translation>
    </message>
    <message>
        <source>City / Town:</source>
        <translation>Ville&#xa0;:</translation>
    </message>
    <message>
        <source>City / Town</source>
        <translation>Ville</translation>
    </message>
    <message>
        <source>Located In:</source>
        <translation>Situé à&#xa0;:</translation>
    </message>
    <message>
        <source>Located In</source>
        <translation>Situé à</translation>
    </message>
    <message>
        <source>Email:</source>
        <translation>Courriel&#xa0;:</translation>
    </message>
    <message>
        <source>Email</source>
        <translation>Courriel</translation>
    </message>
    <message>
        <source>Phone:</source>
        <translation>Téléphone&#xa0;:</translation>
    </message>
    <message>
        <source>Phone</source>
        <translation>Téléphone</translation>
    </message>
    <message>
        <source>Loading...</source>
        <translation>Chargement…</translation>
    </message>
    <message>
        <source>Loading progress</source>
        <translation>Progression du chargement</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>Enregistrer</translation>
    </message>
    <message>
        <source>Finish</source>
        <translation>Terminer</translation>
    </message>
    <message>
        <source>Changes you made to your profile on %1 were never saved.</source>
        <translation>Les changements apportés à votre profil le %1 n’ont jamais été enregistrés.</translation>
    </message>
    <message>
        <source>Saving...</source>
        <translation>Enregistrement…</translation>
    </message>
</context>
<context>
    <name>hq::account::EverifyWindow</name>
    <message>
        <source>Verification code field cannot be blank. Please enter the code e-mailed to you.</source>
        <translation>Le champ du code de vérification ne peut pas être vide. Veuillez entrer le code reçu par courriel.</translation>
    </message>
    <message>
        <source>Send Email Again</source>
        <translation>Renvoyer le courriel</translation>
    </message>
    <message>
        <source>The verification code will be emailed to you manually within 24 hours using the email address you provided when signing up.</source>
        <translation>Le code de vérification vous sera envoyé d’ici 24 heures à l’adresse courriel fournie lors de votre inscription.</translation>
    </message>
    <message>
        <source>The verification code you entered is incorrect. Please enter the code e-mailed to you.</source>
        <translation>Le code de vérification entré est incorrect. Veuillez entrer le code reçu par courriel.</translation>
    </message>
</context>
<context>
    <name>hq::account::LoginWindow</name>
    <message>
        <source>Link</source>
        <translation>Lien</translation>
    </message>
    <message>
        <source>Connection status</source>
        <translation>État de la connexion</translation>
    </message>
    <message>
        <source>Cannot reach the Hollowquay service. Still trying…</source>
        <translation>Le service Hollowquay est injoignable. Nouvel essai en cours…</translation>
    </message>
    <message>
        <source>Connecting to the Hollowquay service…</source>
        <translation>Connexion au service Hollowquay…</translation>
    </message>
    <message>
        <source>You must fill in the Username field to continue.</source>
        <translation>Vous devez remplir le champ Nom d’utilisateur pour continuer.</translation>
    </message>
    <message>
        <source>Send Password</source>
        <translation>Envoi du mot de passe</translation>
    </message>
    <message>
        <source>Your reset password will be emailed to you manually within 24 hours using the email address you provided when signing up.</source>
        <translation>Votre nouveau mot de passe vous sera envoyé d’ici 24 heures à l’adresse courriel fournie lors de votre inscription.</translation>
    </message>
    <message>
        <source>The Usename and/or Password was not a match to our database, please try again.</source>
        <translation>Le nom d’utilisateur ou le mot de passe ne correspond pas à nos dossiers. Veuillez réessayer.</translation>
    </message>
</context>
<context>
    <name>hq::account::MemberProfile</name>
    <message>
        <source>Welcome %1 %2 to Hollowquay!</source>
        <translation>Bienvenue chez Hollowquay, %1 %2&#x202f;!</translation>
    </message>
    <message>
        <source>in %1, %2, %3</source>
        <translation>à %1, %2, %3</translation>
    </message>
</context>
<context>
    <name>hq::account::NewMemberWizard</name>
    <message>
        <source>Current step</source>
        <translation>Étape en cours</translation>
    </message>
    <message>
        <source>&lt;&lt; Previous</source>
        <translation>&lt;&lt; Précédent</translation>
    </message>
    <message>
        <source>Accept</source>
        <translation>Accepter</translation>
    </message>
    <message>
        <source>Done</source>
        <translation>Terminé</translation>
    </message>
    <message>
        <source>Next &gt;&gt;</source>
        <translation>Suivant &gt;&gt;</translation>
    </message>
    <message>
        <source>You must enter a username to continue.</source>
        <translation>Vous devez choisir un nom d’utilisateur pour continuer.</translation>
    </message>
    <message>
        <source>The username %1 is available for use. The fields below allow buyers to contact you about your listings. Please fill in the information below:</source>
        <translation>Le nom d’utilisateur %1 est libre. Les champs ci-dessous permettent aux acheteurs de vous joindre au sujet de vos annonces. Veuillez les remplir&#xa0;:</translation>
    </message>
    <message>
        <source>The username you have entered already exsists.</source>
        <translation>Ce nom d’utilisateur est déjà pris.</translation>
    </message>
</context>
<context>
    <name>hq::account::ProfileChecks</name>
    <message>
        <source>E-mail must be in the proper format. (eg. someone@example.com)</source>
        <translation>Le courriel doit avoir la bonne forme (p. ex. nom@exemple.ca).</translation>
    </message>
    <message>
        <source>You must fill in all of the fields.</source>
        <translation>Vous devez remplir tous les champs.</translation>
    </message>
    <message>
        <source>You must fill in all of the fields to continue.</source>
        <translation>Vous devez remplir tous les champs pour continuer.</translation>
    </message>
    <message>
        <source>This field must be the same as the above field.</source>
        <translation>Ce champ doit être identique au champ ci-dessus.</translation>
    </message>
</context>
<context>
    <name>hq::app::ClientProgram</name>
    <message>
        <source>A new version of Hollowquay BETA is now available. Upgrading is required to continue use of this service. Do you want to upgrade now?</source>
        <translation>Une nouvelle version de Hollowquay BETA est offerte. La mise à jour est nécessaire pour continuer à utiliser le service. Voulez-vous mettre à jour maintenant&#x202f;?</translation>
    </message>
    <message>
        <source>Software Upgrade</source>
        <translation>Mise à jour du logiciel</translation>
    </message>
</context>
<context>
    <name>hq::bulk::CatalogueAsker</name>
    <message>
        <source>The service did not answer when asked for its categories. Please check the connection and open the file again.</source>
        <translation>Le service n’a pas répondu à la demande de ses catégories. Vérifiez la connexion et ouvrez le fichier de nouveau.</translation>
    </message>
</context>
<context>
    <name>hq::bulk::CsvReader</name>
    <message>
        <source>Line %1 of the file: %2</source>
        <translation>Ligne %1 du fichier&#xa0;: %2</translation>
    </message>
    <message>
        <source>The file is larger than %1 MB.</source>
        <translation>Le fichier dépasse %1&#xa0;Mo.</translation>
    </message>
    <message>
        <source>The file is not UTF-8 text. Save it from the spreadsheet as CSV in UTF-8.</source>
        <translation>Le fichier n’est pas du texte UTF-8. Enregistrez-le depuis le tableur en CSV UTF-8.</translation>
    </message>
    <message>
        <source>The file holds more than %1 listings.</source>
        <translation>Le fichier contient plus de %1 annonces.</translation>
    </message>
    <message>
        <source>a quoted value must be followed by a comma or the end of the line.</source>
        <translation>une valeur entre guillemets doit être suivie d’une virgule ou de la fin de la ligne.</translation>
    </message>
    <message>
        <source>a quoted value is never closed.</source>
        <translation>une valeur entre guillemets n’est jamais fermée.</translation>
    </message>
</context>
<context>
    <name>hq::bulk::ImportWindow</name>
    <message>
        <source>Another copy of Hollowquay is posting listings for this member. Please post these once it is done.</source>
        <translation>Une autre copie de Hollowquay publie des annonces pour ce membre. Veuillez publier celles-ci une fois qu’elle aura terminé.</translation>
    </message>
    <message>
        <source>[Import Listings] - Hollowquay BETA v1.1</source>
        <translation>[Importer des annonces] - Hollowquay BETA v1.1</translation>
    </message>
    <message>
        <source>Each line of the file is one listing. Lines with faults are not posted: mend them in the file and open it again. Post All posts the others, one at a time.</source>
        <translation>Chaque ligne du fichier est une annonce. Les lignes fautives ne sont pas publiées&#xa0;: corrigez-les dans le fichier et ouvrez-le de nouveau. Tout publier publie les autres, une à la fois.</translation>
    </message>
    <message>
        <source>File:</source>
        <translation>Fichier&#xa0;:</translation>
    </message>
    <message>
        <source>No file opened</source>
        <translation>Aucun fichier ouvert</translation>
    </message>
    <message>
        <source>Open File...</source>
        <translation>Ouvrir un fichier…</translation>
    </message>
    <message>
        <source>Listings:</source>
        <translation>Annonces&#xa0;:</translation>
    </message>
    <message>
        <source>Listings</source>
        <translation>Annonces</translation>
    </message>
    <message>
        <source>Post All</source>
        <translation>Tout publier</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Fermer</translation>
    </message>
    <message>
        <source>Checking...</source>
        <translation>Vérification…</translation>
    </message>
    <message>
        <source>Line</source>
        <translation>Ligne</translation>
    </message>
    <message>
        <source>Title</source>
        <translation>Titre</translation>
    </message>
    <message>
        <source>Status</source>
        <translation>État</translation>
    </message>
    <message>
        <source>Open Listings</source>
        <translation>Ouvrir des annonces</translation>
    </message>
    <message>
        <source>CSV Files (*.csv);;All Files (*)</source>
        <translation>Fichiers CSV (*.csv);;Tous les fichiers (*)</translation>
    </message>
    <message>
        <source>Listings of an earlier import are not all posted yet. Leave them out and import this file instead?</source>
        <translation>Des annonces d’une importation précédente ne sont pas toutes publiées. Les laisser de côté et importer ce fichier à la place&#x202f;?</translation>
    </message>
    <message>
        <source>The file &quot;%1&quot; is too large to be a list of listings.</source>
        <translation>Le fichier «&#xa0;%1&#xa0;» est trop gros pour être une liste d’annonces.</translation>
    </message>
    <message>
        <source>The file &quot;%1&quot; could not be read.</source>
        <translation>Le fichier «&#xa0;%1&#xa0;» n’a pas pu être lu.</translation>
    </message>
    <message>
        <source>The listings could not be kept in the program&apos;s data folder, so none was posted. Please check the free space on the disk.</source>
        <translation>Les annonces n’ont pas pu être gardées dans le dossier de données du programme&#xa0;: aucune n’a été publiée. Vérifiez l’espace libre sur le disque.</translation>
    </message>
    <message>
        <source>%1 listings: %2 posted, %3 with faults, %4 to post.</source>
        <translation>%1 annonces&#xa0;: %2 publiées, %3 fautives, %4 à publier.</translation>
    </message>
    <message>
        <source>Listings are being posted. Stop once the listing under way is posted, and close?</source>
        <translation>Des annonces sont en cours de publication. Arrêter une fois l’annonce en cours publiée, puis fermer&#x202f;?</translation>
    </message>
</context>
<context>
    <name>hq::bulk::ListingImport</name>
    <message>
        <source>holds &quot;%1&quot;, which cannot be sent</source>
        <translation>contient «&#xa0;%1&#xa0;», qui ne peut pas être envoyé</translation>
    </message>
    <message>
        <source>ends in &quot;%1&quot;, which cannot be sent</source>
        <translation>se termine par «&#xa0;%1&#xa0;», qui ne peut pas être envoyé</translation>
    </message>
    <message>
        <source>The column %1 is not known and is left out.</source>
        <translation>La colonne %1 est inconnue et n’est pas lue.</translation>
    </message>
    <message>
        <source>The column %1 comes twice; the first is read.</source>
        <translation>La colonne %1 figure deux fois&#x202f;; la première est lue.</translation>
    </message>
    <message>
        <source>The file has no column &quot;%1&quot;.</source>
        <translation>Le fichier n’a pas de colonne «&#xa0;%1&#xa0;».</translation>
    </message>
    <message>
        <source>%1 is empty.</source>
        <translation>%1 est vide.</translation>
    </message>
    <message>
        <source>%1 is longer than %2 characters.</source>
        <translation>%1 dépasse %2 caractères.</translation>
    </message>
    <message>
        <source>%1 %2 holds &quot;%3&quot;; an amount holds only digits and &quot;.&quot;.</source>
        <translation>%1 %2 contient «&#xa0;%3&#xa0;»&#x202f;; un montant ne contient que des chiffres et un «&#xa0;.&#xa0;».</translation>
    </message>
    <message>
        <source>%1: the file %2 is not there.</source>
        <translation>%1&#xa0;: le fichier %2 est introuvable.</translation>
    </message>
    <message>
        <source>%1: the file name %2.</source>
        <translation>%1&#xa0;: le nom du fichier %2.</translation>
    </message>
    <message>
        <source>%1: %2 is not a BMP, GIF or JPEG picture.</source>
        <translation>%1&#xa0;: %2 n’est pas une image BMP, GIF ou JPEG.</translation>
    </message>
    <message>
        <source>Method %1 is not Price, Each, Swap or Please Contact.</source>
        <translation>La méthode %1 n’est pas Price, Each, Swap ou Please Contact.</translation>
    </message>
    <message>
        <source>%1 %2 is not yes or no.</source>
        <translation>%1 %2 n’est ni yes ni no.</translation>
    </message>
    <message>
        <source>The file is empty: it needs a header line and a line for each listing.</source>
        <translation>Le fichier est vide&#xa0;: il lui faut une ligne d’en-tête et une ligne par annonce.</translation>
    </message>
    <message>
        <source>Category %1 is not a category of the service.</source>
        <translation>La catégorie %1 n’est pas une catégorie du service.</translation>
    </message>
    <message>
        <source>Sub-Category %1 is not a sub-category of %2.</source>
        <translation>La sous-catégorie %1 n’est pas une sous-catégorie de %2.</translation>
    </message>
    <message>
        <source>Specific %1 (%2) is empty.</source>
        <translation>La caractéristique %1 (%2) est vide.</translation>
    </message>
    <message>
        <source>&quot;%1&quot;</source>
        <translation>«&#xa0;%1&#xa0;»</translation>
    </message>
</context>
<context>
    <name>hq::bulk::OutboxPoster</name>
    <message>
        <source>Waiting: another copy of Hollowquay is posting these listings.</source>
        <translation>En attente&#xa0;: une autre copie de Hollowquay publie ces annonces.</translation>
    </message>
    <message>
        <source>Not posted: </source>
        <translation>Non publiée&#xa0;: </translation>
    </message>
    <message>
        <source>the service did not answer.</source>
        <translation>le service n’a pas répondu.</translation>
    </message>
    <message>
        <source>Waiting</source>
        <translation>En attente</translation>
    </message>
    <message>
        <source>Posted</source>
        <translation>Publiée</translation>
    </message>
    <message>
        <source>Creating the listing...</source>
        <translation>Création de l’annonce…</translation>
    </message>
    <message>
        <source>Storing the details...</source>
        <translation>Enregistrement des détails…</translation>
    </message>
    <message>
        <source>a text ends in half a marker.</source>
        <translation>un texte se termine par un demi-marqueur.</translation>
    </message>
    <message>
        <source>Storing the specifics...</source>
        <translation>Enregistrement des caractéristiques…</translation>
    </message>
    <message>
        <source>a specific ends in half a marker.</source>
        <translation>une caractéristique se termine par un demi-marqueur.</translation>
    </message>
    <message>
        <source>Publishing...</source>
        <translation>Publication…</translation>
    </message>
    <message>
        <source>Storing the photos...</source>
        <translation>Enregistrement des photos…</translation>
    </message>
    <message>
        <source>Preparing the photos...</source>
        <translation>Préparation des photos…</translation>
    </message>
    <message>
        <source>Photo %1 of %2: %3</source>
        <translation>Photo %1 sur %2&#xa0;: %3</translation>
    </message>
    <message>
        <source>Photo %1 of %2: Uploading Photo... %3 %</source>
        <translation>Photo %1 sur %2&#xa0;: envoi de la photo… %3&#xa0;%</translation>
    </message>
    <message>
        <source>the service did not create the listing.</source>
        <translation>le service n’a pas créé l’annonce.</translation>
    </message>
    <message>
        <source>the service did not create the listing in this category.</source>
        <translation>le service n’a pas créé l’annonce dans cette catégorie.</translation>
    </message>
    <message>
        <source>the service did not store the details.</source>
        <translation>le service n’a pas enregistré les détails.</translation>
    </message>
    <message>
        <source>the service did not store the specifics.</source>
        <translation>le service n’a pas enregistré les caractéristiques.</translation>
    </message>
    <message>
        <source>photo %1 could not be sent (%2).</source>
        <translation>la photo %1 n’a pas pu être envoyée (%2).</translation>
    </message>
    <message>
        <source>the outbox could not be written to the disk.</source>
        <translation>la boîte d’envoi n’a pas pu être écrite sur le disque.</translation>
    </message>
    <message>
        <source>Waiting for the connection...</source>
        <translation>En attente de la connexion…</translation>
    </message>
</context>
<context>
    <name>hq::drafts::DraftKeeper</name>
    <message>
        <source>

Resume fills the window with what you typed. Keep for Later asks again next time. Discard deletes it.</source>
        <translation>

Reprendre remplit la fenêtre avec ce que vous aviez tapé. Garder pour plus tard vous le proposera la prochaine fois. Abandonner le supprime.</translation>
    </message>
    <message>
        <source>Question</source>
        <translation>Question</translation>
    </message>
    <message>
        <source>d MMM yyyy &apos;at&apos; HH:mm</source>
        <translation>d MMM yyyy &apos;à&apos; HH&apos; h &apos;mm</translation>
    </message>
</context>
<context>
    <name>hq::listings::EditListingWindow</name>
    <message>
        <source>[Edit Listing] - Hollowquay BETA v1.1</source>
        <translation>[Modifier l’annonce] - Hollowquay BETA v1.1</translation>
    </message>
    <message>
        <source>Item not selling? Edit your listing!</source>
        <translation>L’article ne se vend pas&#x202f;? Modifiez votre annonce&#x202f;!</translation>
    </message>
    <message>
        <source>Depending on the feedback you get about your item you may want to edit your listing to make sales more possible. You can do so below:</source>
        <translation>Selon les réactions à votre article, vous voudrez peut-être modifier votre annonce pour mieux vendre. Vous pouvez le faire ci-dessous&#xa0;:</translation>
    </message>
    <message>
        <source>Category:</source>
        <translation>Catégorie&#xa0;:</translation>
    </message>
    <message>
        <source>Sub-Category</source>
        <translation>Sous-catégorie</translation>
    </message>
    <message>
        <source>Title:</source>
        <translation>Titre&#xa0;:</translation>
    </message>
    <message>
        <source>Description:</source>
        <translation>Description&#xa0;:</translation>
    </message>
    <message>
        <source>Method:</source>
        <translation>Prix&#xa0;:</translation>
    </message>
    <message>
        <source>asking price.</source>
        <translation>prix demandé.</translation>
    </message>
    <message>
        <source>Price</source>
        <translation>Prix</translation>
    </message>
    <message>
        <source>for swap.</source>
        <translation>à échanger.</translation>
    </message>
    <message>
        <source>each.</source>
        <translation>chacun.</translation>
    </message>
    <message>
        <source>Each</source>
        <translation>Chacun</translation>
    </message>
    <message>
        <source>please contact.</source>
        <translation>me contacter.</translation>
    </message>
    <message>
        <source>Memo:</source>
        <translation>Note&#xa0;:</translation>
    </message>
    <message>
        <source>Specific 1:</source>
        <translation>Caractéristique 1&#xa0;:</translation>
    </message>
    <message>
        <source>Specific 2:</source>
        <translation>Caractéristique 2&#xa0;:</translation>
    </message>
    <message>
        <source>Specific 3:</source>
        <translation>Caractéristique 3&#xa0;:</translation>
    </message>
    <message>
        <source>Specific 4:</source>
        <translation>Caractéristique 4&#xa0;:</translation>
    </message>
    <message>
        <source>Specific 5:</source>
        <translation>Caractéristique 5&#xa0;:</translation>
    </message>
    <message>
        <source>Display First Name</source>
        <translation>Afficher le prénom</translation>
    </message>
    <message>
        <source>Display Phone</source>
        <translation>Afficher le téléphone</translation>
    </message>
    <message>
        <source>Allow Contact Through Email</source>
        <translation>Permettre les contacts par courriel</translation>
    </message>
    <message>
        <source>Progress</source>
        <translation>Progression</translation>
    </message>
    <message>
        <source>Loading...</source>
        <translation>Chargement…</translation>
    </message>
    <message>
        <source>Change Photos</source>
        <translation>Changer les photos</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>Enregistrer</translation>
    </message>
    <message>
        <source>Finish</source>
        <translation>Terminer</translation>
    </message>
    <message>
        <source>Changes you made to this listing on %1 were never saved.</source>
        <translation>Les changements apportés à cette annonce le %1 n’ont jamais été enregistrés.</translation>
    </message>
    <message>
        <source>Saving...</source>
        <translation>Enregistrement…</translation>
    </message>
    <message>
        <source>You must fill in all of the fields.</source>
        <translation>Vous devez remplir tous les champs.</translation>
    </message>
    <message>
        <source>You must fill in all fields to continue.</source>
        <translation>Vous devez remplir tous les champs pour continuer.</translation>
    </message>
</context>
<context>
    <name>hq::listings::ListingControls</name>
    <message>
        <source>%1:</source>
        <translation>%1&#xa0;:</translation>
    </message>
</context>
<context>
    <name>hq::listings::MainWindow</name>
    <message>
        <source>Hollowquay BETA v1.1</source>
        <translation>Hollowquay BETA v1.1</translation>
    </message>
    <message>
        <source>Hollowquay</source>
        <translation>Hollowquay</translation>
    </message>
    <message>
        <source>Welcome User</source>
        <translation>Bienvenue</translation>
    </message>
    <message>
        <source>Location</source>
        <translation>Lieu</translation>
    </message>
    <message>
        <source>Edit Profile</source>
        <translation>Modifier le profil</translation>
    </message>
    <message>
        <source>Logout</source>
        <translation>Déconnexion</translation>
    </message>
    <message>
        <source>Search</source>
        <translation>Rechercher</translation>
    </message>
    <message>
        <source>Search:</source>
        <translation>Rechercher&#xa0;:</translation>
    </message>
    <message>
        <source>My Listings</source>
        <translation>Mes annonces</translation>
    </message>
    <message>
        <source>Add</source>
        <translation>Ajouter</translation>
    </message>
    <message>
        <source>Post many listings at once from a CSV file</source>
        <translation>Publier plusieurs annonces à la fois depuis un fichier CSV</translation>
    </message>
    <message>
        <source>Import…</source>
        <translation>Importer…</translation>
    </message>
    <message>
        <source>Edit</source>
        <translation>Modifier</translation>
    </message>
    <message>
        <source>Start a new listing filled from the selected one</source>
        <translation>Commencer une nouvelle annonce remplie à partir de celle choisie</translation>
    </message>
    <message>
        <source>Duplicate</source>
        <translation>Dupliquer</translation>
    </message>
    <message>
        <source>View</source>
        <translation>Voir</translation>
    </message>
    <message>
        <source>Print</source>
        <translation>Imprimer</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Supprimer</translation>
    </message>
    <message>
        <source>Write My Listings to a CSV file that Import reads</source>
        <translation>Écrire Mes annonces dans un fichier CSV que l’importation sait lire</translation>
    </message>
    <message>
        <source>Export…</source>
        <translation>Exporter…</translation>
    </message>
    <message>
        <source>PLEASE NOTE: If you have just added or edited a listing it may take a few minutes for the changes to be made to the website. You can also try refreshing the browser if the changes are not shown.</source>
        <translation>VEUILLEZ NOTER&#xa0;: si vous venez d’ajouter ou de modifier une annonce, le site Web peut prendre quelques minutes à se mettre à jour. Vous pouvez aussi actualiser le navigateur si les changements n’apparaissent pas.</translation>
    </message>
    <message>
        <source>Message</source>
        <translation>Message</translation>
    </message>
    <message>
        <source>Are you sure you want to delete the listing %1?</source>
        <translation>Voulez-vous vraiment supprimer l’annonce %1&#x202f;?</translation>
    </message>
    <message>
        <source>Are you sure you want to logout?</source>
        <translation>Voulez-vous vraiment vous déconnecter&#x202f;?</translation>
    </message>
    <message>
        <source>The listing could not be loaded to duplicate it. Please check the connection and try again.</source>
        <translation>L’annonce n’a pas pu être chargée pour être dupliquée. Vérifiez la connexion et réessayez.</translation>
    </message>
    <message>
        <source>The listings could not be loaded to export them. Please check the connection and try again.</source>
        <translation>Les annonces n’ont pas pu être chargées pour être exportées. Vérifiez la connexion et réessayez.</translation>
    </message>
    <message>
        <source>Export Listings</source>
        <translation>Exporter les annonces</translation>
    </message>
    <message>
        <source>CSV Files (*.csv)</source>
        <translation>Fichiers CSV (*.csv)</translation>
    </message>
    <message>
        <source>My Listings.csv</source>
        <translation>Mes annonces.csv</translation>
    </message>
    <message>
        <source>The file &quot;%1&quot; could not be written.</source>
        <translation>Le fichier «&#xa0;%1&#xa0;» n’a pas pu être écrit.</translation>
    </message>
</context>
<context>
    <name>hq::listings::MyListingsModel</name>
    <message>
        <source>Listing ID</source>
        <translation>Annonce</translation>
    </message>
    <message>
        <source>Title</source>
        <translation>Titre</translation>
    </message>
    <message>
        <source>Category</source>
        <translation>Catégorie</translation>
    </message>
    <message>
        <source>Price</source>
        <translation>Prix</translation>
    </message>
    <message>
        <source>Posted On</source>
        <translation>Publiée le</translation>
    </message>
    <message>
        <source>$%1</source>
        <translation>%1&#xa0;$</translation>
    </message>
    <message>
        <source>%1 each</source>
        <translation>%1 chacun</translation>
    </message>
    <message>
        <source>For swap</source>
        <translation>À échanger</translation>
    </message>
    <message>
        <source>Please contact</source>
        <translation>Me contacter</translation>
    </message>
    <message>
        <source>Draft</source>
        <translation>Brouillon</translation>
    </message>
</context>
<context>
    <name>hq::listings::NewListingWindow</name>
    <message>
        <source>The listing could not be created. The category may be gone, or you may have as many listings as are allowed: remove one you no longer need and try again.</source>
        <translation>L’annonce n’a pas pu être créée. La catégorie n’existe peut-être plus, ou vous avez peut-être atteint le nombre d’annonces permis&#xa0;: retirez-en une dont vous n’avez plus besoin et réessayez.</translation>
    </message>
    <message>
        <source>The service did not store this step. Please check what you typed and try again.</source>
        <translation>Le service n’a pas enregistré cette étape. Veuillez vérifier ce que vous avez tapé et réessayer.</translation>
    </message>
    <message>
        <source>[New Listing] - Hollowquay BETA v1.1</source>
        <translation>[Nouvelle annonce] - Hollowquay BETA v1.1</translation>
    </message>
    <message>
        <source>Hollowquay</source>
        <translation>Hollowquay</translation>
    </message>
    <message>
        <source>1. Type of Listing</source>
        <translation>1. Type d’annonce</translation>
    </message>
    <message>
        <source>2. Details</source>
        <translation>2. Détails</translation>
    </message>
    <message>
        <source>3. Specifics</source>
        <translation>3. Caractéristiques</translation>
    </message>
    <message>
        <source>4. Add Photo(s)</source>
        <translation>4. Photos</translation>
    </message>
    <message>
        <source>5. Finish</source>
        <translation>5. Terminer</translation>
    </message>
    <message>
        <source>Have an item for sale?</source>
        <translation>Un article à vendre&#x202f;?</translation>
    </message>
    <message>
        <source>In this window you will be able to post a new listing to the website so interested buyers can see what you have for sale and contact you. Please start by selecting a category.</source>
        <translation>Cette fenêtre vous permet de publier une nouvelle annonce sur le site Web pour que les acheteurs intéressés voient ce que vous vendez et vous joignent. Commencez par choisir une catégorie.</translation>
    </message>
    <message>
        <source>Category:</source>
        <translation>Catégorie&#xa0;:</translation>
    </message>
    <message>
        <source>Sub-Category:</source>
        <translation>Sous-catégorie&#xa0;:</translation>
    </message>
    <message>
        <source>You must enter more details for buyers so they know more about the item and how to contact you.</source>
        <translation>Donnez plus de détails aux acheteurs pour qu’ils en sachent plus sur l’article et sur la façon de vous joindre.</translation>
    </message>
    <message>
        <source>Title:</source>
        <translation>Titre&#xa0;:</translation>
    </message>
    <message>
        <source>Description:</source>
        <translation>Description&#xa0;:</translation>
    </message>
    <message>
        <source>Method:</source>
        <translation>Prix&#xa0;:</translation>
    </message>
    <message>
        <source>asking price.</source>
        <translation>prix demandé.</translation>
    </message>
    <message>
        <source>Price</source>
        <translation>Prix</translation>
    </message>
    <message>
        <source>for swap.</source>
        <translation>à échanger.</translation>
    </message>
    <message>
        <source>each.</source>
        <translation>chacun.</translation>
    </message>
    <message>
        <source>Each</source>
        <translation>Chacun</translation>
    </message>
    <message>
        <source>please contact.</source>
        <translation>me contacter.</translation>
    </message>
    <message>
        <source>Memo:</source>
        <translation>Note&#xa0;:</translation>
    </message>
    <message>
        <source>Display First Name</source>
        <translation>Afficher le prénom</translation>
    </message>
    <message>
        <source>Display Phone</source>
        <translation>Afficher le téléphone</translation>
    </message>
    <message>
        <source>Allow Contact Through Email</source>
        <translation>Permettre les contacts par courriel</translation>
    </message>
    <message>
        <source>Enter the specific details for your category below:</source>
        <translation>Entrez ci-dessous les caractéristiques propres à votre catégorie&#xa0;:</translation>
    </message>
    <message>
        <source>Specific 1:</source>
        <translation>Caractéristique 1&#xa0;:</translation>
    </message>
    <message>
        <source>Specific 2:</source>
        <translation>Caractéristique 2&#xa0;:</translation>
    </message>
    <message>
        <source>Specific 3:</source>
        <translation>Caractéristique 3&#xa0;:</translation>
    </message>
    <message>
        <source>Specific 4:</source>
        <translation>Caractéristique 4&#xa0;:</translation>
    </message>
    <message>
        <source>Specific 5:</source>
        <translation>Caractéristique 5&#xa0;:</translation>
    </message>
    <message>
        <source>There are currently no Specifics in this category.</source>
        <translation>Cette catégorie n’a aucune caractéristique pour l’instant.</translation>
    </message>
    <message>
        <source>You can add photos of your item to help draw in buyers. You can select up to four photos below:</source>
        <translation>Ajoutez des photos de votre article pour attirer les acheteurs. Vous pouvez en choisir jusqu’à quatre ci-dessous&#xa0;:</translation>
    </message>
    <message>
        <source>Item is now posted!</source>
        <translation>L’article est publié&#x202f;!</translation>
    </message>
    <message>
        <source>People will be able to view your listing on the website soon, it might take a bit to update. You can make changes at anytime or remove your listing when sold from the main screen.</source>
        <translation>Votre annonce sera bientôt visible sur le site Web&#xa0;: la mise à jour peut prendre un moment. Vous pouvez la modifier en tout temps, ou la retirer une fois l’article vendu, depuis la fenêtre principale.</translation>
    </message>
    <message>
        <source>REMEMBER: This is the BETA version of this software and there may be issues that have not been addressed yet. Please contact us if any issues or suggestions arise.</source>
        <translation>RAPPEL&#xa0;: ceci est la version BETA du logiciel et certains problèmes n’ont peut-être pas encore été réglés. Écrivez-nous pour tout problème ou toute suggestion.</translation>
    </message>
    <message>
        <source>&lt;&lt; Previous</source>
        <translation>&lt;&lt; Précédent</translation>
    </message>
    <message>
        <source>Next &gt;&gt;</source>
        <translation>Suivant &gt;&gt;</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Annuler</translation>
    </message>
    <message>
        <source>A new listing you started on %1 was never posted.</source>
        <translation>Une nouvelle annonce commencée le %1 n’a jamais été publiée.</translation>
    </message>
    <message>
        <source>You must fill in all fields to continue.</source>
        <translation>Vous devez remplir tous les champs pour continuer.</translation>
    </message>
    <message>
        <source>Done</source>
        <translation>Terminé</translation>
    </message>
</context>
<context>
    <name>hq::photos::ChangePhotosWindow</name>
    <message>
        <source>[Change Photos] - Hollowquay BETA v1.1</source>
        <translation>[Changer les photos] - Hollowquay BETA v1.1</translation>
    </message>
    <message>
        <source>Choose up to four photos (BMP, GIF or JPEG) to replace the listing&apos;s photos, then press Upload.</source>
        <translation>Choisissez jusqu’à quatre photos (BMP, GIF ou JPEG) pour remplacer celles de l’annonce, puis appuyez sur Envoyer.</translation>
    </message>
    <message>
        <source>Upload</source>
        <translation>Envoyer</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Annuler</translation>
    </message>
</context>
<context>
    <name>hq::photos::PhotoSlotsWidget</name>
    <message>
        <source>Photo #1 preview</source>
        <translation>Aperçu de la photo 1</translation>
    </message>
    <message>
        <source>Photo #1:</source>
        <translation>Photo 1&#xa0;:</translation>
    </message>
    <message>
        <source>Browse</source>
        <translation>Parcourir</translation>
    </message>
    <message>
        <source>Choose photo #1</source>
        <translation>Choisir la photo 1</translation>
    </message>
    <message>
        <source>↺</source>
        <translation>↺</translation>
    </message>
    <message>
        <source>Turn left (Ctrl+L)</source>
        <translation>Tourner à gauche (Ctrl+L)</translation>
    </message>
    <message>
        <source>Turn Left</source>
        <translation>Tourner à gauche</translation>
    </message>
    <message>
        <source>Turn photo #1 a quarter left</source>
        <translation>Tourner la photo 1 d’un quart à gauche</translation>
    </message>
    <message>
        <source>↻</source>
        <translation>↻</translation>
    </message>
    <message>
        <source>Turn right (Ctrl+R)</source>
        <translation>Tourner à droite (Ctrl+R)</translation>
    </message>
    <message>
        <source>Turn Right</source>
        <translation>Tourner à droite</translation>
    </message>
    <message>
        <source>Turn photo #1 a quarter right</source>
        <translation>Tourner la photo 1 d’un quart à droite</translation>
    </message>
    <message>
        <source>Status: Select Photo...</source>
        <translation>État&#xa0;: choisissez une photo…</translation>
    </message>
    <message>
        <source>Photo #1 upload progress</source>
        <translation>Progression de l’envoi de la photo 1</translation>
    </message>
    <message>
        <source>Photo #2 preview</source>
        <translation>Aperçu de la photo 2</translation>
    </message>
    <message>
        <source>Photo #2:</source>
        <translation>Photo 2&#xa0;:</translation>
    </message>
    <message>
        <source>Choose photo #2</source>
        <translation>Choisir la photo 2</translation>
    </message>
    <message>
        <source>Turn photo #2 a quarter left</source>
        <translation>Tourner la photo 2 d’un quart à gauche</translation>
    </message>
    <message>
        <source>Turn photo #2 a quarter right</source>
        <translation>Tourner la photo 2 d’un quart à droite</translation>
    </message>
    <message>
        <source>Photo #2 upload progress</source>
        <translation>Progression de l’envoi de la photo 2</translation>
    </message>
    <message>
        <source>Photo #3 preview</source>
        <translation>Aperçu de la photo 3</translation>
    </message>
    <message>
        <source>Photo #3:</source>
        <translation>Photo 3&#xa0;:</translation>
    </message>
    <message>
        <source>Choose photo #3</source>
        <translation>Choisir la photo 3</translation>
    </message>
    <message>
        <source>Turn photo #3 a quarter left</source>
        <translation>Tourner la photo 3 d’un quart à gauche</translation>
    </message>
    <message>
        <source>Turn photo #3 a quarter right</source>
        <translation>Tourner la photo 3 d’un quart à droite</translation>
    </message>
    <message>
        <source>Photo #3 upload progress</source>
        <translation>Progression de l’envoi de la photo 3</translation>
    </message>
    <message>
        <source>Photo #4 preview</source>
        <translation>Aperçu de la photo 4</translation>
    </message>
    <message>
        <source>Photo #4:</source>
        <translation>Photo 4&#xa0;:</translation>
    </message>
    <message>
        <source>Choose photo #4</source>
        <translation>Choisir la photo 4</translation>
    </message>
    <message>
        <source>Turn photo #4 a quarter left</source>
        <translation>Tourner la photo 4 d’un quart à gauche</translation>
    </message>
    <message>
        <source>Turn photo #4 a quarter right</source>
        <translation>Tourner la photo 4 d’un quart à droite</translation>
    </message>
    <message>
        <source>Photo #4 upload progress</source>
        <translation>Progression de l’envoi de la photo 4</translation>
    </message>
    <message>
        <source>Select Photo</source>
        <translation>Choisir une photo</translation>
    </message>
    <message>
        <source>Image Files (*.bmp;*.gif;*.jpg;*.jpeg) (*.bmp *.gif *.jpg *.jpeg *.BMP *.GIF *.JPG *.JPEG)</source>
        <translation>Fichiers image (*.bmp;*.gif;*.jpg;*.jpeg) (*.bmp *.gif *.jpg *.jpeg *.BMP *.GIF *.JPG *.JPEG)</translation>
    </message>
</context>
<context>
    <name>hq::photos::status</name>
    <message>
        <source>Waiting for the other photos to be sent...</source>
        <translation>En attente de l’envoi des autres photos…</translation>
    </message>
    <message>
        <source>Status: </source>
        <translation>État&#xa0;: </translation>
    </message>
    <message>
        <source>Select Photo...</source>
        <translation>choisissez une photo…</translation>
    </message>
    <message>
        <source>Photo Selected</source>
        <translation>photo choisie</translation>
    </message>
    <message>
        <source>Compressing Photo...</source>
        <translation>compression de la photo…</translation>
    </message>
    <message>
        <source>Starting Transfer...</source>
        <translation>début de l’envoi…</translation>
    </message>
    <message>
        <source>Uploading Photo...</source>
        <translation>envoi de la photo…</translation>
    </message>
    <message>
        <source>Photo Upload Done.</source>
        <translation>photo envoyée.</translation>
    </message>
    <message>
        <source>Cannot read this photo.</source>
        <translation>impossible de lire cette photo.</translation>
    </message>
    <message>
        <source>Cannot prepare this photo.</source>
        <translation>impossible de préparer cette photo.</translation>
    </message>
    <message>
        <source>Upload failed (no photo server).</source>
        <translation>échec de l’envoi (aucun serveur de photos).</translation>
    </message>
    <message>
        <source>Upload failed (connection lost).</source>
        <translation>échec de l’envoi (connexion perdue).</translation>
    </message>
    <message>
        <source>Upload failed (not connected).</source>
        <translation>échec de l’envoi (non connecté).</translation>
    </message>
</context>
<context>
    <name>hq::spelling::SpellChecking</name>
    <message>
        <source>(No Suggestions)</source>
        <translation>(Aucune suggestion)</translation>
    </message>
    <message>
        <source>Add to Dictionary</source>
        <translation>Ajouter au dictionnaire</translation>
    </message>
    <message>
        <source>Ignore</source>
        <translation>Ignorer</translation>
    </message>
</context>
<context>
    <name>hq::ui::Controls</name>
    <message>
        <source>The %1 field cannot end with &quot;%2&quot;. Please change its last characters and try again.</source>
        <translation>Le champ %1 ne peut pas se terminer par «&#xa0;%2&#xa0;». Veuillez changer ses derniers caractères et réessayer.</translation>
    </message>
</context>
<context>
    <name>hq::ui::EditWindow</name>
    <message>
        <source>Are you sure you want to continue without saving?</source>
        <translation>Voulez-vous vraiment continuer sans enregistrer&#x202f;?</translation>
    </message>
</context>
<context>
    <name>hq::ui::Prompts</name>
    <message>
        <source>Error</source>
        <translation>Erreur</translation>
    </message>
    <message>
        <source>Question</source>
        <translation>Question</translation>
    </message>
    <message>
        <source>&amp;Resume</source>
        <translation>&amp;Reprendre</translation>
    </message>
    <message>
        <source>&amp;Keep for Later</source>
        <translation>&amp;Garder pour plus tard</translation>
    </message>
    <message>
        <source>&amp;Discard</source>
        <translation>&amp;Abandonner</translation>
    </message>
</context>
<context>
    <name>main</name>
    <message>
        <source>Hollowquay BETA: the listings editor of the Hollowquay classifieds service.</source>
        <translation>Hollowquay BETA&#xa0;: le rédacteur d’annonces du service de petites annonces Hollowquay.</translation>
    </message>
    <message>
        <source>The service&apos;s web host for this run, instead of the setting service/webHost (default %1).</source>
        <translation>L’hôte Web du service pour cette exécution, au lieu du réglage service/webHost (par défaut %1).</translation>
    </message>
    <message>
        <source>Opens the import of listings with this CSV file once the member has logged in.</source>
        <translation>Ouvre l’importation d’annonces avec ce fichier CSV une fois le membre connecté.</translation>
    </message>
    <message>
        <source>FILE</source>
        <translation>FICHIER</translation>
    </message>
    <message>
        <source>The language of this run (en or fr), instead of the system&apos;s.</source>
        <translation>La langue de cette exécution (en ou fr), au lieu de celle du système.</translation>
    </message>
</context>
</TS>
