select 1; select 'a;b' ; -- c;
/* ; */ select "x;y";
DELIMITER //
create procedure p() begin select 1; end//
DELIMITER ;
select `a;b`;